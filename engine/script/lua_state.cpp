#include "lua_state.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "debug_output.h"
#include "ebook_impl.h"
#include "page_crops.h"
#include "ebook_methods.h"
#include "job.h"
#include "kept_pages.h"
#include "lua_pool.h"
#include "page_row_reader.h"
#include "phrase_prefetch.h"
#include "thread_heap.h"

namespace {

// Registry key of the CLuaState pointer: the address of this variable.
const char kHostKey = 0;

// How many VM instructions run between two looks at the stop request: a few
// microseconds of script, so a stop takes effect at once, and rare enough
// that the look costs nothing measurable.
constexpr int kStopCheckInstructions = 4096;

// The collector's pause, in percent of the heap a cycle left (Lua's own
// default is 200): 100 starts the next cycle as soon as one ends.
constexpr int kCollectorPause = 100;

// "lua:" followed by each argument from `first` on that is a string or a
// number, without separators, and a line feed. Shared by lua_log and the
// e-book object's log method.
std::string LogLine(lua_State* L, int first) {
  std::string line = "lua:";
  const int top = lua_gettop(L);
  for (int i = first; i <= top; ++i) {
    const int type = lua_type(L, i);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) continue;
    // Convert a copy: lua_tolstring turns a number argument into a string in
    // place, which must not change what the caller passed.
    lua_pushvalue(L, i);
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    line.append(s, len);
    lua_pop(L, 1);
  }
  line += '\n';
  return line;
}

int LuaLog(lua_State* L) {
  std::string line = LogLine(L, 1);
  WriteDebugOutput(DecodeUtf8Lenient(line.data(), line.size()));
  return 0;
}

int DbgTime(lua_State* L) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // A 32-bit tick count, as the scripts expect; it wraps after 49 days.
  lua_pushinteger(L, static_cast<lua_Integer>(static_cast<uint32_t>(ms)));
  return 1;
}

// The host's steps below run inside lua_cpcall, each as one C function with
// its arguments in a struct. Outside a protected call a Lua error (an
// allocation that fails while a name or a value is pushed) does not unwind:
// Lua calls its panic function and then exit(). Inside, every error comes
// back as the call's status with its message on the stack. The functions
// own no C++ objects, so a Lua error may leave them at any point.

// The count hook: a script that never returns (a loop at chunk level, in
// main or in analyze_font_name_ext) would keep its job and work folder
// forever. Once a stop was asked for, the hook raises it as a Lua error and
// then looks at every instruction, so that a script which catches the error
// with pcall meets it again at once outside the pcall.
void StopHook(lua_State* L, lua_Debug* /*ar*/) {
  CLuaState* host = GetLuaHost(L);
  if (!host || !host->IsStopRequested()) return;
  lua_sethook(L, StopHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "%s", kScriptStoppedMessage);
}

// The message handler of a script's xpcall, with the script's own handler
// as its upvalue. Lua runs a message handler before the error unwinds; for
// the stop error that is still inside StopHook, where hooks are off, so a
// handler that never returns would never meet the stop again. Once a stop
// was asked for, the script's handler is therefore not called and the error
// goes on as it came. A handler already running when the stop comes meets
// it at its next hook: that error comes back here and goes on the same way,
// ending the xpcall, and the hook raises it again after it.
int GuardedMessageHandler(lua_State* L) {
  lua_settop(L, 1);
  CLuaState* host = GetLuaHost(L);
  if (host && host->IsStopRequested()) return 1;
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, 1, 1);
  return 1;
}

// The script's xpcall: the standard one (a function, a message handler, no
// arguments), with a message handler that is a function guarded as above.
// Any other handler is passed on as it is: Lua never calls it and ends the
// call with "error in error handling".
int GuardedXpcall(lua_State* L) {
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  if (lua_isfunction(L, 2)) lua_pushcclosure(L, GuardedMessageHandler, 1);
  lua_insert(L, 1);
  const int status = lua_pcall(L, 0, LUA_MULTRET, 1);
  lua_pushboolean(L, status == 0);
  lua_replace(L, 1);
  return lua_gettop(L);
}

void PushEbookObject(lua_State* L, CJob* job) {
  auto** slot = static_cast<CJob**>(lua_newuserdata(L, sizeof(CJob*)));
  *slot = job;
  luaL_getmetatable(L, kEbookMetatable);
  lua_setmetatable(L, -2);
}

// An error outside every protected call; Lua exits after this returns.
int Panic(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", text ? text : "?");
  return 0;
}

int OpenState(lua_State* L) {
  void* host = lua_touserdata(L, 1);
  luaL_openlibs(L);
  lua_pushlightuserdata(L, const_cast<char*>(&kHostKey));
  lua_pushlightuserdata(L, host);
  lua_rawset(L, LUA_REGISTRYINDEX);
  lua_register(L, "xpcall", GuardedXpcall);
  lua_register(L, "lua_log", LuaLog);
  lua_register(L, "dbg_time", DbgTime);
  luaL_newmetatable(L, kEbookMetatable);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  luaL_register(L, nullptr, kEbookMethods);
  // Coroutines made by the script take the hook over from this state.
  lua_sethook(L, StopHook, LUA_MASKCOUNT, kStopCheckInstructions);
  return 0;
}

// Loads the file named by the light userdata and runs its chunk; whatever
// the chunk returns is dropped. A load failure is raised with its own text.
int LoadAndRunFile(lua_State* L) {
  const char* path = static_cast<const char*>(lua_touserdata(L, 1));
  if (luaL_loadfile(L, path) != 0) return lua_error(L);
  lua_call(L, 0, 0);
  return 0;
}

struct FontNameCall {
  const std::string* name;
  bool bold = false;
  bool italic = false;
};

int CallAnalyzeFontName(lua_State* L) {
  auto* call = static_cast<FontNameCall*>(lua_touserdata(L, 1));
  lua_getglobal(L, "analyze_font_name_ext");
  lua_pushlstring(L, call->name->data(), call->name->size());
  lua_call(L, 1, 2);
  call->bold = lua_toboolean(L, -2) != 0;
  call->italic = lua_toboolean(L, -1) != 0;
  return 0;
}

int CollectGarbage(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

struct MainCall {
  CJob* job;
  bool failed = false;  // main answered a number (or numeric text) other than 0
  std::string value;    // that answer as Lua writes it
};

int CallMain(lua_State* L) {
  auto* call = static_cast<MainCall*>(lua_touserdata(L, 1));
  lua_getglobal(L, "main");
  PushEbookObject(L, call->job);
  lua_call(L, 1, 1);
  // Nil, booleans, tables and texts that are no number count as success.
  // The number is compared as it is: converting it to an integer first would
  // turn NaN, 2^63 or 0.5 into whatever the conversion makes of them.
  if (lua_isnumber(L, -1) && !(lua_tonumber(L, -1) == 0)) {
    call->failed = true;
    lua_pushvalue(L, -1);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    call->value.assign(text, len);
  }
  return 0;
}

}  // namespace

std::string EbookLogLine(lua_State* L, int first) { return LogLine(L, first); }

CLuaState* GetLuaHost(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kHostKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* host = static_cast<CLuaState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return host;
}

CLuaState::CLuaState() : m_pool(std::make_unique<CLuaPool>()) {
  lua_State* L = lua_newstate(CLuaPool::Alloc, m_pool.get());
  if (!L) return;
  lua_atpanic(L, Panic);
  // Building the state can only fail for lack of memory; nothing of this
  // object may then be half-made.
  if (lua_cpcall(L, OpenState, this) != 0) {
    lua_close(L);
    return;
  }
  // A rule script keeps what it read of every page while it makes new
  // tables and strings by the hundred thousand. With the collector's default
  // pause it starts a cycle only once the heap has doubled, so at its peak
  // the heap held about as much garbage as live data on a long book; a cycle
  // that follows the last at once keeps the garbage a fraction of it (on the
  // first 400 pages of a long manual the job's peak went from 110 to 93 MB,
  // for about 5 % more of main's instructions).
  lua_gc(L, LUA_GCSETPAUSE, kCollectorPause);
  // The metatable stays on the stack, below everything the calls push. Its
  // name is already a Lua string (a registry key), so this allocates nothing.
  luaL_getmetatable(L, kEbookMetatable);
  m_state = L;
}

CLuaState::~CLuaState() {
  if (m_state) lua_close(m_state);
}

void CLuaState::PushEbook(CJob* job) { PushEbookObject(m_state, job); }

wxString CLuaState::PopErrorText() {
  wxString text;
  if (lua_type(m_state, -1) == LUA_TSTRING || lua_type(m_state, -1) == LUA_TNUMBER) {
    size_t len = 0;
    const char* s = lua_tolstring(m_state, -1, &len);
    text = DecodeUtf8Lenient(s, len);
  } else {
    text = wxString::Format("(error object is a %s value)", luaL_typename(m_state, -1));
  }
  lua_pop(m_state, 1);
  return text;
}

bool CLuaState::Fail(int base, wxString* error) {
  wxString text = PopErrorText();
  if (error) *error = text;
  lua_settop(m_state, base);
  return false;
}

bool CLuaState::LoadScript(const wxString& path, wxString* error) {
  if (!m_state) return NoState(error);
  const int base = lua_gettop(m_state);
  // luaL_loadfile reads standard input for a null name: a path that does not
  // convert to the file system's bytes must fail instead.
  const wxCharBuffer name = path.fn_str();
  if (path.empty() || !name.data() || !*name.data()) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  if (lua_cpcall(m_state, LoadAndRunFile, const_cast<char*>(name.data())) != 0) {
    return Fail(base, error);
  }
  lua_settop(m_state, base);
  return true;
}

bool CLuaState::RunString(const std::string& chunk, const char* name, wxString* error) {
  if (!m_state) return NoState(error);
  const int base = lua_gettop(m_state);
  if (luaL_loadbuffer(m_state, chunk.data(), chunk.size(), name) != 0 ||
      lua_pcall(m_state, 0, LUA_MULTRET, 0) != 0) {
    return Fail(base, error);
  }
  return true;
}

bool CLuaState::NoState(wxString* error) {
  if (error) *error = "the script state could not be made";
  return false;
}

bool CLuaState::AnalyzeFontName(const std::string& fontName, bool* bold, bool* italic,
                                wxString* error) {
  if (bold) *bold = false;
  if (italic) *italic = false;
  if (!m_state) return NoState(error);
  const int base = lua_gettop(m_state);
  FontNameCall call{&fontName};
  if (lua_cpcall(m_state, CallAnalyzeFontName, &call) != 0) return Fail(base, error);
  if (bold) *bold = call.bold;
  if (italic) *italic = call.italic;
  lua_settop(m_state, base);
  return true;
}

void CLuaState::NoteWriteFailure(const wxString& message) {
  if (m_writeFailure.empty()) m_writeFailure = message.empty() ? wxString("write failed") : message;
}

bool CLuaState::RunMain(CJob& job) {
  job.m_result = JOB_RESULT_DONE;
  job.SetState(JOB_SCRIPT_MAIN);
  m_outputOpened = false;
  m_writeFailure.clear();
  if (IEbookImpl* writer = job.m_writer.Get()) writer->ForgetWrittenFiles();
  if (!m_state) {
    job.WriteLog(
        "LUA RULE ERROR:failed to run function `main': the script state could not be made\n");
    return false;
  }
  const int base = lua_gettop(m_state);
  MainCall call{&job, false, {}};
  const int status = lua_cpcall(m_state, CallMain, &call);
  // The phrase reading's thread, the page renders and the reading
  // connections end with the run.
  job.m_phrasePrefetch.reset();
  job.EndPageRenders();
  job.m_keptPages.reset();
  job.m_pageRows.reset();
  job.m_scriptReads.reset();
  // The book is finished next (the glyph images made, the images deflated
  // and copied): the script's garbage goes first, and with it what the
  // heaps hold free, so that the book's memory does not come on top of
  // what main left behind on a long book.
  if (lua_cpcall(m_state, CollectGarbage, nullptr) != 0) lua_pop(m_state, 1);
  ReturnFreeHeapMemory();
  if (status != 0) {
    const wxString text = PopErrorText();
    lua_settop(m_state, base);
    // The book goes first: on a full disk that makes room for the log line.
    FinishBook(job, false);
    if (!m_writeFailure.empty()) {
      // The script met a write failure (and let it end main): the book, not
      // the script, is at fault.
      job.WriteLog("BOOK WRITE ERROR:" + m_writeFailure + "\n");
    } else if (!IsStopRequested()) {
      // A stopped run is no script error: the worker reports it as stopped.
      job.WriteLog("LUA RULE ERROR:failed to run function `main': " + text + "\n");
    }
    return false;
  }
  lua_settop(m_state, base);
  const bool written = FinishBook(job, !call.failed);
  if (call.failed) {
    job.WriteLog("LUA RULE ERROR:function `main' returned " +
                 DecodeUtf8Lenient(call.value.data(), call.value.size()) + "\n");
  }
  return written;
}

bool CLuaState::FinishBook(CJob& job, bool mainSucceeded) {
  IEbookImpl* writer = job.m_writer.Get();
  if (!mainSucceeded) {
    // The book is incomplete: nothing that looks like a finished book may
    // stay at the output path.
    if (writer) {
      writer->Close();
      writer->RemoveWrittenFiles();
    }
    return false;
  }
  bool ok = true;
  wxString failure = m_writeFailure;
  if (!writer) {
    failure = "the job has no book writer";
  } else if (failure.empty() && !m_outputOpened) {
    failure = "function `main' opened no output file (call create_new_ebook first)";
  }
  if (writer && failure.empty()) {
    // A glyph image the book refers to but that could not be written (a
    // full disk) leaves the book broken.
    wxString glyphFailure;
    if (job.ExportGlyphImages(&glyphFailure) < 0 && !glyphFailure.empty()) failure = glyphFailure;
    // A glyph or region image that cannot be copied is skipped, as the book
    // is still readable; the log says which one.
    if (!writer->CopyImages()) {
      if (writer->HasWriteFailed()) {
        failure = writer->GetLastError();  // the book itself, not one image
      } else {
        job.WriteLog("BOOK WRITE WARNING:" + writer->GetLastError() + "\n");
      }
    }
  }
  if (writer && !writer->Close() && failure.empty()) failure = writer->GetLastError();
  if (!failure.empty()) {
    // Removed first: on a full disk that makes room for the log line.
    if (writer) writer->RemoveWrittenFiles();
    job.WriteLog("BOOK WRITE ERROR:" + failure + "\n");
    ok = false;
  }
  return ok;
}
