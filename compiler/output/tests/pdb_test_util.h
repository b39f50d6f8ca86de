// Helpers of the record store and book writer tests: Palm database files
// built byte by byte (independently of the writer under test) and opened
// through the compiler's UTF-16 paths.
#ifndef COMPILER_OUTPUT_TESTS_PDB_TEST_UTIL_H_
#define COMPILER_OUTPUT_TESTS_PDB_TEST_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core_string.h"
#include "file_test_util.h"
#include "record_database.h"

inline void PutBigEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline uint32_t GetBigEndian(const std::string& bytes, size_t offset, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}

// A database file with the given records laid out as the format says; the
// entry offsets can be overridden to make damaged files.
inline std::string MakePdbFile(const std::vector<std::string>& records,
                               std::vector<uint32_t> offsets = {}, uint32_t seed = 0) {
  std::string out(32, '\0');
  out.replace(0, 4, "test");
  PutBigEndian(&out, 0, 2);     // attributes
  PutBigEndian(&out, 0, 2);     // version
  PutBigEndian(&out, 1000, 4);  // created
  PutBigEndian(&out, 2000, 4);  // modified
  PutBigEndian(&out, 0, 4);     // backup
  PutBigEndian(&out, 0, 4);     // modification number
  out += "APPI";                // appInfoID, carried as bytes
  PutBigEndian(&out, 0, 4);     // sortInfoID
  out += "TEMPTAVR";            // type, creator
  PutBigEndian(&out, seed, 4);
  PutBigEndian(&out, 0, 4);  // nextRecordListID
  PutBigEndian(&out, static_cast<uint32_t>(records.size()), 2);
  uint32_t offset = 80 + 8 * static_cast<uint32_t>(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    PutBigEndian(&out, i < offsets.size() ? offsets[i] : offset, 4);
    out.push_back('\0');                                      // attribute
    PutBigEndian(&out, static_cast<uint32_t>(2 * i + 1), 3);  // unique id
    offset += static_cast<uint32_t>(records[i].size());
  }
  out += std::string(2, '\0');
  for (const std::string& r : records) out += r;
  return out;
}

// Bytes as lower-case hex digits, two per byte.
inline std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buffer[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
    out += buffer;
  }
  return out;
}
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  return Hex(bytes.data(), bytes.size());
}

// A String (a path, say) as UTF-8, whatever its selection.
inline std::string Utf8(const String& text) {
  String copy(text.data(), text.length(), text.code_page());
  copy.ConvertToCodePage(65001);
  return std::string(reinterpret_cast<const char*>(copy.data()), copy.length());
}

inline std::unique_ptr<RecordDatabase> OpenDb(const std::string& path, uint32_t flags,
                                              const char* type = "TEMP") {
  std::u16string wide = Wide(path);
  return OpenRecordDatabase(wide.c_str(), flags, "TAVR", type);
}

// Record i's bytes, or "<none>".
inline std::string RecordBytes(RecordDatabase* db, uint32_t i) {
  RecordView* view = db->GetRecord(i, false);
  if (!view) return "<none>";
  std::string bytes(reinterpret_cast<const char*>(view->Lock()), view->Size());
  view->Unlock();
  db->ReleaseRecord(view);
  return bytes;
}

// Appends a record holding `bytes`; false when the database refused it.
inline bool AddBytes(RecordDatabase* db, const std::string& bytes) {
  RecordView* view = db->AddRecord(kPdbAppend, static_cast<uint32_t>(bytes.size()));
  if (!view) return false;
  bool ok = view->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  db->ReleaseRecord(view);
  return ok;
}

#endif  // COMPILER_OUTPUT_TESTS_PDB_TEST_UTIL_H_
