#include "lua_state.h"

#include <chrono>
#include <cstdint>

#include "debug_output.h"
#include "ebook_impl.h"
#include "ebook_methods.h"
#include "job.h"

namespace {

// Registry key of the CLuaState pointer: the address of this variable.
const char kHostKey = 0;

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

// Whether the value at `index` reads as the integer 0 (nil, booleans, tables
// and texts that are no number all do).
bool IsZeroResult(lua_State* L, int index) { return lua_tointeger(L, index) == 0; }

}  // namespace

std::string EbookLogLine(lua_State* L, int first) { return LogLine(L, first); }

CLuaState* GetLuaHost(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kHostKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* host = static_cast<CLuaState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return host;
}

CLuaState::CLuaState() {
  lua_State* L = luaL_newstate();
  if (!L) return;
  // Building the state can only fail for lack of memory; Lua then throws,
  // and nothing of this object may be half-made.
  try {
    luaL_openlibs(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kHostKey));
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_register(L, "lua_log", LuaLog);
    lua_register(L, "dbg_time", DbgTime);
    luaL_newmetatable(L, kEbookMetatable);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kEbookMethods);
    // The metatable stays on the stack, below everything the calls push.
  } catch (...) {
    lua_close(L);
    return;
  }
  m_state = L;
}

CLuaState::~CLuaState() {
  if (m_state) lua_close(m_state);
}

void CLuaState::PushEbook(CJob* job) {
  auto** slot = static_cast<CJob**>(lua_newuserdata(m_state, sizeof(CJob*)));
  *slot = job;
  luaL_getmetatable(m_state, kEbookMetatable);
  lua_setmetatable(m_state, -2);
}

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

bool CLuaState::RunChunk(int loadStatus, int base, bool keepResults, wxString* error) {
  int status = loadStatus;
  if (status == 0) status = lua_pcall(m_state, 0, LUA_MULTRET, 0);
  if (status != 0) {
    wxString text = PopErrorText();
    if (error) *error = text;
    lua_settop(m_state, base);
    return false;
  }
  if (!keepResults) lua_settop(m_state, base);
  return true;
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
  // Whatever the chunk returns is not used.
  return RunChunk(luaL_loadfile(m_state, name.data()), base, false, error);
}

bool CLuaState::RunString(const std::string& chunk, const char* name, wxString* error) {
  if (!m_state) return NoState(error);
  const int base = lua_gettop(m_state);
  return RunChunk(luaL_loadbuffer(m_state, chunk.data(), chunk.size(), name), base, true, error);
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
  lua_getglobal(m_state, "analyze_font_name_ext");
  lua_pushlstring(m_state, fontName.data(), fontName.size());
  if (lua_pcall(m_state, 1, 2, 0) != 0) {
    wxString text = PopErrorText();
    if (error) *error = text;
    lua_settop(m_state, base);
    return false;
  }
  if (bold) *bold = lua_toboolean(m_state, -2) != 0;
  if (italic) *italic = lua_toboolean(m_state, -1) != 0;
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
  if (!m_state) {
    job.WriteLog(
        "LUA RULE ERROR:failed to run function `main': the script state could not be made\n");
    return false;
  }
  const int base = lua_gettop(m_state);
  lua_getglobal(m_state, "main");
  PushEbook(&job);
  if (lua_pcall(m_state, 1, 1, 0) != 0) {
    const wxString text = PopErrorText();
    lua_settop(m_state, base);
    job.WriteLog("LUA RULE ERROR:failed to run function `main': " + text + "\n");
    FinishBook(job, false);
    return false;
  }
  const bool zero = IsZeroResult(m_state, -1);
  lua_settop(m_state, base);
  return FinishBook(job, zero);
}

bool CLuaState::FinishBook(CJob& job, bool mainSucceeded) {
  IEbookImpl* writer = job.m_writer.Get();
  if (!mainSucceeded) {
    // The book is incomplete anyway; closing only releases the file.
    if (writer) writer->Close();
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
    job.ExportGlyphImages();
    // A glyph or region image that cannot be copied is skipped, as the book
    // is still readable; the log says which one.
    if (!writer->CopyImages()) {
      job.WriteLog("BOOK WRITE WARNING:" + writer->GetLastError() + "\n");
    }
  }
  if (writer && !writer->Close() && failure.empty()) failure = writer->GetLastError();
  if (!failure.empty()) {
    job.WriteLog("BOOK WRITE ERROR:" + failure + "\n");
    ok = false;
  }
  return ok;
}
