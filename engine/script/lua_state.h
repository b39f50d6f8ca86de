// CLuaState: the rule-script host of one conversion job.
//
// Owns one Lua 5.1 interpreter state with all standard libraries, the global
// functions `lua_log` (a line "lua:<args>" to the debugger output) and
// `dbg_time` (the millisecond tick count), and the metatable
// "Corvadel.ebook" that makes a job visible to the script as its e-book
// object (27 methods; ebook_methods.h). The e-book object is a full
// userdata holding a plain CJob pointer: the job must outlive every call
// that passes it in.
//
// Ownership and threads: the job owns its state (CJob::m_lua). The job
// manager makes it on the main thread; from then on only that job's worker
// thread uses it. Not thread-safe otherwise.
//
// Errors: no C++ exception and no Lua error leaves this class. Each
// operation reports failure through its result and hands back the Lua error
// text; the script methods turn database errors into nil results and wrong
// arguments into Lua errors raised inside the script. Every call into the
// script runs as a protected call (lua_cpcall), pushes included: outside
// one, Lua answers an error such as exhausted memory with exit(). Lua is
// linked as its C++ build, so a Lua error unwinds C++ frames and runs their
// destructors.
//
// Typical use by the worker:
//   CLuaState* lua = job->m_lua;            // made by CJobManager::StartJob
//   lua->SetStopRequestTest([this] { return TestDestroy(); });
//   wxString error;
//   if (!lua->LoadScript(job->m_rulePath, &error)) ... log "LUA RULE ERROR:..."
//   lua->AnalyzeFontName(rawNameBytes, &bold, &italic, &error)  // per font
//   if (!lua->RunMain(*job)) ... result -4 (RunMain has logged what it must)
#pragma once

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

struct lua_State;
class CJob;
class CLuaPool;

// The Lua error raised inside a running script once its job was asked to
// stop (see SetStopRequestTest).
inline constexpr char kScriptStoppedMessage[] = "the conversion was stopped";

class CLuaState {
 public:
  // Builds the state. When Lua cannot allocate it, IsOk() is false and every
  // other operation fails (the job manager then refuses to start the job).
  CLuaState();
  // Closes the state (the script's objects are collected).
  ~CLuaState();
  CLuaState(const CLuaState&) = delete;
  CLuaState& operator=(const CLuaState&) = delete;

  bool IsOk() const { return m_state != nullptr; }
  lua_State* GetState() const { return m_state; }

  // Loads the rule script at `path` (luaL_loadfile; the name is passed as the
  // file system's bytes) and runs its chunk with no arguments. False when
  // loading or running failed; *error (when given) then holds the Lua error
  // text, UTF-8 decoded. The chunk normally only defines functions.
  bool LoadScript(const wxString& path, wxString* error);

  // Calls the script's global analyze_font_name_ext(fontName) with one
  // argument and two results. `fontName` is passed as it is: the raw bytes
  // of t_fonts.font_name, which need not be UTF-8. On success *bold and
  // *italic tell whether the script answered true (any value but nil and
  // false) for that flag; the caller only ever adds a flag, never clears one.
  // False when the function is missing or raised an error; *error then holds
  // the Lua error text. Output pointers may be null.
  bool AnalyzeFontName(const std::string& fontName, bool* bold, bool* italic, wxString* error);

  // Runs the script's main(ebook) for `job`: result 0 and state 5 first;
  // then, when main succeeded and returned nothing, nil, 0, true, a table or
  // anything else that does not read as a non-zero number, exports the glyph
  // images and copies the work folder's images into the book. The writer's
  // output is closed in every case. Failures that the user must see are
  // written to the job log:
  //   - main raised an error: "LUA RULE ERROR:failed to run function
  //     `main': <Lua error>", or "BOOK WRITE ERROR:<the writer's message>"
  //     when the error was a failed write of the book;
  //   - main returned a number (or numeric text) other than 0, NaN
  //     included: "LUA RULE ERROR:function `main' returned <value>";
  //   - the book could not be opened, written or closed (also when the script
  //     caught the error itself), or main opened no output at all:
  //     "BOOK WRITE ERROR:" and a line naming the file and the reason.
  // On every failure the files the writer wrote during this main are
  // removed, so no half-written book looks finished. True only when the
  // book was written completely.
  bool RunMain(CJob& job);

  // How need_shutdown learns about a stop request: the worker passes its
  // thread's TestDestroy. Without a test, need_shutdown answers false. The
  // state also looks at the test every few thousand instructions of any
  // script code it runs (chunk, main, analyze_font_name_ext) and, once it
  // answers true, raises kScriptStoppedMessage as a Lua error there, so a
  // script that never polls need_shutdown, or never returns, still ends.
  // The script's xpcall calls its message handler only while no stop is
  // asked for, and a handler that is running when it comes is ended by it:
  // a handler that never returns cannot hold the stop off either.
  void SetStopRequestTest(std::function<bool()> test) { m_stopTest = std::move(test); }
  bool IsStopRequested() const { return m_stopTest && m_stopTest(); }

  // Pushes an e-book object for `job` onto the Lua stack (for RunMain and for
  // tests that call the methods directly).
  void PushEbook(CJob* job);

  // Runs `chunk` (Lua source, `name` for messages) with no arguments and all
  // its results left on the stack; false with the error text otherwise. For
  // tests and diagnostics.
  bool RunString(const std::string& chunk, const char* name, wxString* error);

  // Writer failures seen by the script methods during the current main run;
  // the first message is kept. RunMain starts each run with a clean slate.
  void NoteWriteFailure(const wxString& message);
  void NoteOutputOpened() { m_outputOpened = true; }

 private:
  // After a failed call: the error text from the top of the stack goes to
  // *error (when given), the stack is back at `base`; false.
  bool Fail(int base, wxString* error);
  static bool NoState(wxString* error);
  // Takes the error value from the top of the stack (popping it) as text.
  wxString PopErrorText();
  // The post-main steps: images, close, failure log lines.
  bool FinishBook(CJob& job, bool mainSucceeded);

  // The state's memory; destroyed after the state is closed.
  std::unique_ptr<CLuaPool> m_pool;
  lua_State* m_state = nullptr;
  std::function<bool()> m_stopTest;
  // Per main run: did any output get opened, and the first write failure.
  bool m_outputOpened = false;
  wxString m_writeFailure;
};

// The host of the running method: every state keeps a pointer to its
// CLuaState in the Lua registry, so the methods reach the host without the
// job. Null for a state not made by CLuaState.
CLuaState* GetLuaHost(lua_State* L);
