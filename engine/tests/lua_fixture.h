// Test helpers for the rule-script host: a job with a real writer, work
// folder and extraction database in a private temporary folder, a script
// state whose global `book` is that job's e-book object, and a Lua-side
// printer that turns any results into one comparable line.
#pragma once

#include <gtest/gtest.h>
#include <wx/wxsqlite3.h>

#include <filesystem>
#include <lua.hpp>
#include <string>

#include "ebook.h"
#include "extraction_schema.h"
#include "job.h"
#include "lua_state.h"
#include "pdf2html.h"
#include "temp_tree.h"
#include "wx_test_support.h"

namespace fixture {

// show(...) prints its values separated by ", ": strings %q-quoted, numbers
// with %.14g, tables as {k=v,...} with their keys sorted (numbers first,
// written [n]), anything else by tostring. show() of nothing is "".
inline constexpr char kShowChunk[] = R"LUA(
local function dump(v)
  local t = type(v)
  if t == 'string' then return string.format('%q', v) end
  if t == 'number' then return string.format('%.14g', v) end
  if t ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == 'number'
  end)
  local parts = {}
  for _, k in ipairs(keys) do
    local name = type(k) == 'number' and '[' .. dump(k) .. ']' or k
    parts[#parts + 1] = name .. '=' .. dump(v[k])
  end
  return '{' .. table.concat(parts, ',') .. '}'
end
function show(...)
  local out = {}
  for i = 1, select('#', ...) do out[i] = dump((select(i, ...))) end
  return table.concat(out, ', ')
end
)LUA";

// Creates the extraction schema at `path` and runs `sql` on it: statements
// separated by ";\n".
inline void BuildDatabase(const wxString& path, const std::string& sql) {
  ASSERT_TRUE(CreateExtractionSchema(path));
  wxSQLite3Database db;
  db.Open(path);
  size_t pos = 0;
  while (pos < sql.size()) {
    size_t end = sql.find(";\n", pos);
    if (end == std::string::npos) end = sql.size();
    const std::string statement = sql.substr(pos, end - pos);
    if (statement.find_first_not_of(" \n") != std::string::npos) {
      db.ExecuteUpdate(wxString::FromUTF8(statement.c_str()));
    }
    pos = end + 2;
  }
  db.Close();
}

class LuaHostTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureWx(); }

  // Gives the job a writer for `type`, the work folder tree/"work", five
  // pages of 600 x 800, the output tree/"out/book.epub" (or .html) and the
  // database tree/"data.sqlite"; `book` becomes its e-book object.
  void MakeJob(int type) {
    m_job.m_outputType = type;
    if (type == OUTPUT_HTML) {
      m_job.m_writer.Reset(new CPdf2Html);
    } else {
      m_job.m_writer.Reset(new CEbook);
    }
    // A real job's work folder exists before the writer gets it (and the
    // writer of an earlier MakeJob removed it with itself).
    std::filesystem::create_directories((m_tree / "work").utf8_string());
    m_job.m_writer->SetWorkDir(m_tree / "work");
    m_job.m_writer->SetPageInfo(5, 600, 800);
    m_job.m_outputPath = m_tree / (type == OUTPUT_HTML ? "out/book.html" : "out/book.epub");
    WriteBytes(m_tree / "out/.keep", "");
    m_job.m_databasePath = m_tree / "data.sqlite";
    ASSERT_TRUE(m_lua.IsOk());
    lua_State* L = m_lua.GetState();
    m_lua.PushEbook(&m_job);
    lua_setglobal(L, "book");
    wxString error;
    ASSERT_TRUE(m_lua.RunString(kShowChunk, "show", &error)) << error;
  }

  // Runs the Lua function body `body` and returns show() of its results, or
  // "error: " and the message when it raised one. Lua puts the calling
  // line's position in front of every error ("[string "case"]:1: "); it is
  // left out here so the cases read as the messages themselves.
  std::string Eval(const std::string& body) {
    lua_State* L = m_lua.GetState();
    const int base = lua_gettop(L);
    wxString error;
    std::string result;
    if (m_lua.RunString("return show((function() " + body + "\nend)())", "case", &error)) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      result.assign(s ? s : "", s ? len : 0);
    } else {
      std::string message(error.utf8_str());
      const std::string position = "[string \"case\"]:1: ";
      if (message.compare(0, position.size(), position) == 0) message.erase(0, position.size());
      result = "error: " + message;
    }
    lua_settop(L, base);
    return result;
  }

  TempTree m_tree;
  CJob m_job;
  CLuaState m_lua;
};

}  // namespace fixture
