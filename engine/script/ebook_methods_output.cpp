// The e-book object's methods that open and write the book, report progress
// and talk to the job: create_new_ebook, output_text, new_file,
// notify_main_app, need_shutdown, log, type, page_count, read_cover_info.
//
// A writer failure (output that cannot be opened, a failed write) raises a
// Lua error with the writer's message and is also noted with the host, so
// that main fails even when the script catches the error with pcall.

#include <cstring>

#include "debug_output.h"
#include "ebook.h"
#include "ebook_methods.h"
#include "job.h"
#include "lua_state.h"

namespace {

constexpr char kNoOutput[] = "no output file is open (call create_new_ebook first)";

// Notes a writer failure with the host and pushes its message for
// lua_error; the caller raises once its own C++ objects are gone.
void PushWriteFailure(lua_State* L, wxString message) {
  if (message.empty()) message = "the book could not be written";
  if (CLuaState* host = GetLuaHost(L)) host->NoteWriteFailure(message);
  PushWxString(L, message);
}

// Runs one writer operation guarded. False with the failure's message on
// the stack when it failed or threw.
template <typename Op>
bool WriterCall(lua_State* L, IEbookImpl* writer, Op&& op) {
  bool done = false;
  std::string error;
  const bool finished = RunGuarded([&] { done = op(); }, &error);
  if (done) return true;
  PushWriteFailure(
      L, finished ? writer->GetLastError() : DecodeUtf8Lenient(error.data(), error.size()));
  return false;
}

// Whether new_file may start the file `name`. An EPUB writer needs the book
// that create_new_ebook opened. An HTML writer opens a file of its own for
// every name, but a relative name needs the output folder, which only
// create_new_ebook or an absolute name sets; without it the file would land
// in whatever the process's current folder happens to be.
bool CanStartFile(const IEbookImpl& writer, const char* name, size_t nameLen) {
  if (dynamic_cast<const CEbook*>(&writer) != nullptr) return writer.IsOpen();
  const bool absolute = nameLen > 0 && (name[0] == '/' || name[0] == '\\');
  return absolute || !writer.GetOutputDir().empty();
}

}  // namespace

int EbookCreateNewEbook(lua_State* L) {
  CJob* job = CheckEbook(L);
  const int type = job->m_outputType;
  if (type != OUTPUT_EPUB && type != OUTPUT_TAVR && type != OUTPUT_HTML) return 0;
  IEbookImpl* writer = job->m_writer.Get();
  if (!writer) {
    PushWriteFailure(L, "the job has no book writer");
    return lua_error(L);
  }
  bool ok;
  {
    const wxString path = job->m_outputPath;
    ok = WriterCall(L, writer, [&] { return writer->CreateNewEbook(path); });
  }
  if (!ok) return lua_error(L);
  if (CLuaState* host = GetLuaHost(L)) host->NoteOutputOpened();
  return 0;
}

int EbookOutputText(lua_State* L) {
  CJob* job = CheckEbook(L);
  // A missing or non-text argument writes nothing (numbers are text here,
  // as everywhere in Lua).
  if (!lua_isstring(L, 2)) return 0;
  size_t len = 0;
  const char* bytes = lua_tolstring(L, 2, &len);
  IEbookImpl* writer = job->m_writer.Get();
  if (!writer || !writer->IsOpen()) return luaL_error(L, kNoOutput);
  const bool ok =
      WriterCall(L, writer, [&] { return writer->WriteUtf8(std::string_view(bytes, len)); });
  if (!ok) return lua_error(L);
  return 0;
}

int EbookNewFile(lua_State* L) {
  CJob* job = CheckEbook(L);
  size_t nameLen = 0;
  size_t textLen = 0;
  const char* name = luaL_checklstring(L, 2, &nameLen);
  const char* bytes = luaL_checklstring(L, 3, &textLen);
  IEbookImpl* writer = job->m_writer.Get();
  // Checked before anything is written, as an argument error: a bad name is
  // the script's fault, not the book's, and a script may catch it and go on.
  // An HTML book takes any path, but a NUL byte would cut it short.
  const bool zip = writer && dynamic_cast<const CEbook*>(writer) != nullptr;
  if (const char* why = zip ? UnsafeEntryNameReason(name, nameLen)
                            : (std::memchr(name, 0, nameLen) ? "file name holds a NUL byte"
                               : nameLen == 0                ? "file name is empty"
                                                             : nullptr)) {
    return luaL_argerror(L, 2, why);
  }
  if (!writer || !CanStartFile(*writer, name, nameLen)) return luaL_error(L, kNoOutput);
  bool ok;
  {
    const wxString fileName = DecodeUtf8Lenient(name, nameLen);
    const wxString text = DecodeUtf8Bytes(bytes, textLen);
    ok = WriterCall(L, writer, [&] { return writer->NewFile(fileName, text); });
  }
  if (!ok) return lua_error(L);
  if (CLuaState* host = GetLuaHost(L)) host->NoteOutputOpened();
  return 0;
}

int EbookNotifyMainApp(lua_State* L) {
  CJob* job = CheckEbook(L);
  job->m_progress = static_cast<int>(luaL_checkinteger(L, 2));
  return 0;
}

int EbookNeedShutdown(lua_State* L) {
  CheckEbook(L);
  CLuaState* host = GetLuaHost(L);
  lua_pushboolean(L, host && host->IsStopRequested());
  return 1;
}

int EbookLog(lua_State* L) {
  CJob* job = CheckEbook(L);
  bool logged = true;
  {
    const std::string line = EbookLogLine(L, 2);
    std::string error;
    RunGuarded(
        [&] {
          const wxString text = DecodeUtf8Lenient(line.data(), line.size());
          WriteDebugOutput(text);
          logged = job->WriteLog(text);
        },
        &error);
  }
  // A log that cannot be written is not worth stopping the book for: the
  // debugger output still has the line.
  (void)logged;
  return 0;
}

int EbookType(lua_State* L) {
  CJob* job = CheckEbook(L);
  switch (job->m_outputType) {
    case OUTPUT_EPUB:
    case OUTPUT_TAVR:
      lua_pushliteral(L, "epub");
      break;
    case OUTPUT_HTML:
      lua_pushliteral(L, "html");
      break;
    default:
      lua_pushnil(L);
  }
  return 1;
}

int EbookPageCount(lua_State* L) {
  CJob* job = CheckEbook(L);
  const IEbookImpl* writer = job->m_writer.Get();
  lua_pushinteger(L, writer ? writer->GetPageCount() : 0);
  return 1;
}

int EbookReadCoverInfo(lua_State* L) {
  CJob* job = CheckEbook(L);
  lua_createtable(L, 0, 4);
  lua_pushinteger(L, job->m_frontCover);
  lua_setfield(L, -2, "front_cover");
  lua_pushinteger(L, job->m_backCover);
  lua_setfield(L, -2, "back_cover");
  PushWxString(L, job->m_frontCoverFile);
  lua_setfield(L, -2, "front_cover_filename");
  PushWxString(L, job->m_backCoverFile);
  lua_setfield(L, -2, "back_cover_filename");
  return 1;
}
