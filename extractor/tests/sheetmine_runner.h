// Helpers for the end-to-end tests: run the built sheetmine (or the fixture
// generator) as a child process, generate fixture PDFs, read the resulting
// database and JPEG files.
#pragma once

#include <wx/wxsqlite3.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_program.h"

inline std::string SheetminePath() {
  const char* bin = std::getenv("FOLIVANE_BIN");
  return std::string(bin && *bin ? bin : FOLIVANE_BINARY_DIR "/bin") + "/sheetmine";
}

// Runs sheetmine with `args`; `scratch` holds the captured output files.
inline RunResult RunSheetmine(const std::vector<std::string>& args, const std::string& scratch,
                              const std::string& cwd = "", bool c_locale = false) {
  std::vector<std::string> argv = {SheetminePath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, scratch, cwd, c_locale);
}

// Runs the fixture generator `script` of tests/fixtures with `args` in `dir`
// and returns its exit code (the generator's own, or RunProgram's codes).
inline int RunFixtureScript(const std::string& script, const std::vector<std::string>& args,
                            const std::string& dir) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   FOLIVANE_SOURCE_DIR "/tests/fixtures/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, dir).exit_code;
}

// Generates the fixture `kind` (see tests/fixtures/make_pdf.py) as
// `dir`/`name` and returns its path.
inline std::string MakeFixture(const std::string& dir, const std::string& kind,
                               const std::string& name,
                               const std::vector<std::string>& options = {}) {
  const std::string path = dir + "/" + name;
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   FOLIVANE_SOURCE_DIR "/tests/fixtures/make_pdf.py", kind, path};
  argv.insert(argv.end(), options.begin(), options.end());
  RunResult r = RunProgram(argv, dir);
  if (r.exit_code != 0) throw std::runtime_error("make_pdf.py " + kind + " failed: " + r.err);
  return path;
}

// All rows of `sql` on the database at `path`, every value as text.
inline std::vector<std::vector<std::string>> QueryRows(const std::string& path,
                                                       const std::string& sql) {
  wxSQLite3Database db;
  db.Open(wxString::FromUTF8(path));
  wxSQLite3ResultSet rows = db.ExecuteQuery(wxString::FromUTF8(sql));
  std::vector<std::vector<std::string>> result;
  while (rows.NextRow()) {
    std::vector<std::string> row;
    for (int i = 0; i < rows.GetColumnCount(); ++i) {
      row.push_back(rows.GetAsString(i).utf8_string());
    }
    result.push_back(row);
  }
  rows.Finalize();
  db.Close();
  return result;
}

// Width and height from a JPEG's frame header, or {0, 0} when there is none.
inline std::pair<int, int> JpegSize(const std::string& path) {
  const std::string b = ReadFileText(path);
  size_t i = 2;
  while (i + 9 < b.size() && uint8_t(b[i]) == 0xFF) {
    const uint8_t marker = uint8_t(b[i + 1]);
    const size_t length = size_t(uint8_t(b[i + 2])) << 8 | uint8_t(b[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      const int h = uint8_t(b[i + 5]) << 8 | uint8_t(b[i + 6]);
      const int w = uint8_t(b[i + 7]) << 8 | uint8_t(b[i + 8]);
      return {w, h};
    }
    i += 2 + length;
  }
  return {0, 0};
}
