// The registration table of the e-book object and the helpers its methods
// share.

#include "ebook_methods.h"

#include <memory>

#include "job.h"
#include "page_row_reader.h"

// ORDER EBOOK METHODS: the order of the designed registration table; the
// declarations in ebook_methods.h follow it by file.
const luaL_Reg kEbookMethods[] = {
    {"create_new_ebook", EbookCreateNewEbook},
    {"read_phrases_by_smart_algorithm", EbookReadPhrasesBySmartAlgorithm},
    {"read_symbols", EbookReadSymbols},
    {"read_cover_info", EbookReadCoverInfo},
    {"read_images", EbookReadImages},
    {"read_bookmarks", EbookReadBookmarks},
    {"read_line_indent_statistics", EbookReadLineIndentStatistics},
    {"read_general_information", EbookReadGeneralInformation},
    {"output_text", EbookOutputText},
    {"guess_left_indent_from_database", EbookGuessLeftIndentFromDatabase},
    {"read_popular_margin", EbookReadPopularMargin},
    {"read_fonts", EbookReadFonts},
    {"read_colors", EbookReadColors},
    {"page_count", EbookPageCount},
    {"extract_chapters", EbookExtractChapters},
    {"new_file", EbookNewFile},
    {"notify_main_app", EbookNotifyMainApp},
    {"need_shutdown", EbookNeedShutdown},
    {"log", EbookLog},
    {"type", EbookType},
    {"dbg_draw_rectangles", EbookDbgDrawRectangles},
    // Added after the designed table: figures cut out of their pages
    // rendered with their text (the region images are cut from pages
    // without text).
    {"render_pages", EbookRenderPages},
    {"crop_page_regions", EbookCropPageRegions},
    // A page's lines kept outside the script's heap between the passes
    // that read them.
    {"keep_page", EbookKeepPage},
    {"kept_page", EbookKeptPage},
    // The words of the whole book, learnt outside the script's heap.
    {"learn_words", EbookLearnWords},
    {"knows_word", EbookKnowsWord},
    // A page's phrases as columns, for a script that reads each once.
    {"read_phrase_columns", EbookReadPhraseColumns},
    // A page's lines built of its phrases, for a script that reads each once.
    {"build_lines", EbookBuildLines},
    {nullptr, nullptr},
};
static_assert(sizeof(kEbookMethods) / sizeof(kEbookMethods[0]) == 29 + 1,
              "the e-book object has 29 methods");

CJob* CheckEbook(lua_State* L) {
  auto** slot = static_cast<CJob**>(luaL_checkudata(L, 1, kEbookMetatable));
  if (!*slot) luaL_argerror(L, 1, "e-book object without a job");
  return *slot;
}

void LogReadFailure(CJob& job, const char* method, const std::string& error) {
  std::string ignored;
  RunGuarded(
      [&] {
        job.WriteLog("LUA RULE ERROR:" + wxString::FromUTF8(method) + ": " +
                     DecodeUtf8Lenient(error.data(), error.size()) + "\n");
      },
      &ignored);
}

void PushWxString(lua_State* L, const wxString& text) {
  const std::string bytes = EncodeUtf8Bytes(text);
  lua_pushlstring(L, bytes.data(), bytes.size());
}

wxSQLite3Database& JobReadDatabase(CJob& job) {
  if (job.m_scriptReads && job.m_scriptReads->GetPath() != job.m_databasePath) {
    job.m_scriptReads.reset();
  }
  if (!job.m_scriptReads) {
    job.m_scriptReads = std::make_unique<CScriptReadConnection>(job.m_databasePath);
  }
  return job.m_scriptReads->Database();
}

void PushField(lua_State* L, const LuaField& field) {
  switch (field.kind) {
    case LuaField::kInteger:
      lua_pushinteger(L, static_cast<lua_Integer>(field.integer));
      break;
    case LuaField::kNumber:
      lua_pushnumber(L, field.number);
      break;
    case LuaField::kString:
      lua_pushlstring(L, field.text.data(), field.text.size());
      break;
    case LuaField::kBoolean:
      lua_pushboolean(L, field.integer != 0);
      break;
  }
}

void PushRecord(lua_State* L, const LuaRecord& record) {
  lua_createtable(L, 0, static_cast<int>(record.size()));
  for (const LuaField& field : record) {
    PushField(L, field);
    lua_setfield(L, -2, field.key);
  }
}

void PushRecords(lua_State* L, const std::vector<LuaRecord>& records) {
  lua_createtable(L, static_cast<int>(records.size()), 0);
  int index = 0;
  for (const LuaRecord& record : records) {
    PushRecord(L, record);
    lua_rawseti(L, -2, ++index);
  }
}

wxString CheckTail(lua_State* L, int index) {
  size_t len = 0;
  const char* tail = luaL_checklstring(L, index, &len);
  return DecodeUtf8Lenient(tail, len);
}

LuaField IntField(const char* key, long long value) {
  LuaField field;
  field.key = key;
  field.kind = LuaField::kInteger;
  field.integer = value;
  return field;
}

LuaField NumberField(const char* key, double value) {
  LuaField field;
  field.key = key;
  field.kind = LuaField::kNumber;
  field.number = value;
  return field;
}

LuaField StringField(const char* key, std::string value) {
  LuaField field;
  field.key = key;
  field.kind = LuaField::kString;
  field.text = std::move(value);
  return field;
}

LuaField StringField(const char* key, const wxString& value) {
  return StringField(key, EncodeUtf8Bytes(value));
}

LuaField BoolField(const char* key, bool value) {
  LuaField field;
  field.key = key;
  field.kind = LuaField::kBoolean;
  field.integer = value ? 1 : 0;
  return field;
}
