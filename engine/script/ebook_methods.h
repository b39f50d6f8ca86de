// The methods of the rule scripts' e-book object (metatable
// "Corvadel.ebook"), shared by lua_state.cpp and the ebook_methods*.cpp
// files. Internal to the rule-script host.
//
// Every method follows one pattern, so that neither a C++ exception nor a
// Lua error crosses a C++ frame that still owns something: check the
// arguments first (a Lua argument error, nothing owned yet); do the C++ work
// (database, writer) inside RunGuarded, which turns every exception into a
// message; let the C++ objects go; only then push the results or raise.
#pragma once

#include <wx/wxsqlite3.h>

#include <exception>
#include <lua.hpp>
#include <string>
#include <vector>

#include "utf8_bytes.h"

class CJob;

inline constexpr char kEbookMetatable[] = "Corvadel.ebook";

// The registration table of the 29 methods, in their fixed order (the 21 of
// the design, then render_pages, crop_page_regions, keep_page, kept_page,
// learn_words, knows_word, read_phrase_columns and build_lines), ended by
// {nullptr, nullptr}. Split over the ebook_methods*.cpp files.
extern const luaL_Reg kEbookMethods[];

// The job of the e-book object in argument 1; a Lua argument error naming
// "Corvadel.ebook" for anything else.
CJob* CheckEbook(lua_State* L);

// Runs `work` and reports whether it finished; an exception it throws is
// caught and its message stored in *error (UTF-8). `work` must not call the
// Lua API: a Lua error is itself a C++ exception in this build and must
// reach Lua's own handler, not this one.
template <typename Work>
bool RunGuarded(Work&& work, std::string* error) noexcept {
  try {
    work();
    return true;
  } catch (const wxSQLite3Exception& e) {
    *error = EncodeUtf8Bytes(e.GetMessage());
  } catch (const std::exception& e) {
    *error = e.what();
  } catch (...) {
    *error = "unexpected failure";
  }
  return false;
}

// Writes "LUA RULE ERROR:<method>: <error>" to the job log: a read method
// that failed gives the script nil, and the log says why. `error` is UTF-8.
void LogReadFailure(CJob& job, const char* method, const std::string& error);

// "lua:" + each string or number argument from `first` on + "\n", as bytes.
std::string EbookLogLine(lua_State* L, int first);

// Pushes `text` as a Lua string (UTF-8).
void PushWxString(lua_State* L, const wxString& text);

// Result-table building for the read methods: one element of a result array
// as a list of named values, filled inside RunGuarded and pushed after it.
struct LuaField {
  enum Kind { kInteger, kNumber, kString, kBoolean };
  const char* key = nullptr;
  Kind kind = kInteger;
  long long integer = 0;
  double number = 0;
  std::string text;  // bytes as they go to Lua
};

using LuaRecord = std::vector<LuaField>;

LuaField IntField(const char* key, long long value);
LuaField NumberField(const char* key, double value);
LuaField StringField(const char* key, std::string value);
LuaField StringField(const char* key, const wxString& value);
LuaField BoolField(const char* key, bool value);

// Pushes one record as a table keyed by the field names.
void PushRecord(lua_State* L, const LuaRecord& record);
// Pushes an array 1..n of records.
void PushRecords(lua_State* L, const std::vector<LuaRecord>& records);

// The required tail argument at `index` (a Lua error when it is not a
// string), decoded for pasting into a query.
wxString CheckTail(lua_State* L, int index);

// The job's extraction database, read-only, through the connection kept for
// the script's reads (opened here when there is none for the job's database
// yet). Throws the wrapper's exception; call inside RunGuarded.
wxSQLite3Database& JobReadDatabase(CJob& job);

// The methods by file.
int EbookCreateNewEbook(lua_State* L);
int EbookOutputText(lua_State* L);
int EbookNewFile(lua_State* L);
int EbookNotifyMainApp(lua_State* L);
int EbookNeedShutdown(lua_State* L);
int EbookLog(lua_State* L);
int EbookType(lua_State* L);
int EbookPageCount(lua_State* L);
int EbookReadCoverInfo(lua_State* L);

int EbookReadPhrasesBySmartAlgorithm(lua_State* L);
int EbookReadSymbols(lua_State* L);
int EbookReadImages(lua_State* L);
int EbookReadBookmarks(lua_State* L);
int EbookReadLineIndentStatistics(lua_State* L);
int EbookReadGeneralInformation(lua_State* L);
int EbookGuessLeftIndentFromDatabase(lua_State* L);
int EbookReadPopularMargin(lua_State* L);
int EbookReadFonts(lua_State* L);
int EbookReadColors(lua_State* L);
int EbookExtractChapters(lua_State* L);

int EbookDbgDrawRectangles(lua_State* L);
int EbookRenderPages(lua_State* L);
int EbookCropPageRegions(lua_State* L);

int EbookKeepPage(lua_State* L);
int EbookKeptPage(lua_State* L);

int EbookLearnWords(lua_State* L);
int EbookKnowsWord(lua_State* L);

int EbookReadPhraseColumns(lua_State* L);

int EbookBuildLines(lua_State* L);
