#include "stored_rows.h"

// The wrapper's header first: SQLite's macros would break its enumerators.
#include <wx/wxsqlite3.h>
// clang-format off
#include <sqlite3.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "work_database.h"

std::vector<std::string> SplitColumnNames(const std::string& columns) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= columns.size()) {
    size_t comma = columns.find(',', start);
    if (comma == std::string::npos) comma = columns.size();
    size_t first = start;
    size_t last = comma;
    while (first < last && std::isspace(static_cast<unsigned char>(columns[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(columns[last - 1]))) --last;
    names.push_back(columns.substr(first, last - first));
    start = comma + 1;
  }
  return names;
}

std::string StoredOrderFrom(const std::string& table, const RowIdRange& range) {
  // In stored (rowid) order: no index may take the table's place.
  std::string from = table + " not indexed";
  if (range.from) from += " where rowid>=" + std::to_string(*range.from);
  if (range.end)
    from += (range.from ? " and rowid<" : " where rowid<") + std::to_string(*range.end);
  return from;
}

// Makes the rows ReadStoredRows hands over.
class CStoredRowsReader {
 public:
  static CStoredRow Make(const CStoredRow::Value* values) { return CStoredRow(values); }
};

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool Contains(const std::string& upper, const char* word) {
  return upper.find(word) != std::string::npos;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Where a column asked for comes from.
struct Target {
  bool rowid = false;
  int column = 0;     // in the record, when not the rowid
  bool real = false;  // REAL affinity: SQLite reads a stored integer as a real
};

// The table's root page and what each column asked for is. False when the
// pages are better left to SQLite (it also names what is wrong, if
// anything).
bool ReadLayout(CWorkDatabase& db, const std::string& table, const std::vector<std::string>& names,
                unsigned* root, std::vector<Target>* targets) {
  {
    // A temporary table of that name would be the one SQLite reads.
    CSqliteStatement temp(db, "select 1 from temp.sqlite_master where name=?1 collate nocase;");
    temp.Bind(1, std::string_view(table));
    if (temp.Step()) {
      while (temp.Step()) {
      }
      return false;
    }
  }
  {
    CSqliteStatement schema(
        db, "select rootpage,sql from main.sqlite_master where type='table' and name=?1;");
    schema.Bind(1, std::string_view(table));
    if (!schema.Step()) return false;
    const long long page = schema.Int64(0);
    const bool withoutRowId = Contains(Upper(schema.Text(1)), "WITHOUT");
    while (schema.Step()) {
    }
    if (page < 2 || page > UINT_MAX || withoutRowId) return false;
    *root = static_cast<unsigned>(page);
  }
  struct Column {
    std::string name;
    std::string type;
    int pk;
    int hidden;
  };
  std::vector<Column> columns;
  {
    CSqliteStatement info(db, "select name,type,pk,hidden from pragma_table_xinfo(?1,'main');");
    info.Bind(1, std::string_view(table));
    while (info.Step()) {
      columns.push_back({std::string(info.Text(0)), Upper(info.Text(1)), info.Int(2), info.Int(3)});
    }
  }
  int keys = 0;
  for (const Column& column : columns) {
    // A generated column is not where its place in the list says.
    if (column.hidden != 0) return false;
    if (column.pk != 0) ++keys;
  }
  targets->clear();
  for (const std::string& name : names) {
    Target target;
    const auto found = std::find_if(columns.begin(), columns.end(), [&](const Column& column) {
      return SameName(column.name, name);
    });
    if (found == columns.end()) {
      if (!SameName(name, "rowid") && !SameName(name, "_rowid_") && !SameName(name, "oid")) {
        return false;
      }
      target.rowid = true;
    } else if (found->pk == 1 && keys == 1 && found->type == "INTEGER") {
      target.rowid = true;  // the rowid's other name; the record holds NULL
    } else {
      const std::string& type = found->type;
      const bool realWord =
          Contains(type, "REAL") || Contains(type, "FLOA") || Contains(type, "DOUB");
      const bool otherWord = Contains(type, "INT") || Contains(type, "CHAR") ||
                             Contains(type, "CLOB") || Contains(type, "TEXT") ||
                             Contains(type, "BLOB");
      // Which of such words wins is SQLite's to say.
      if (realWord && otherWord) return false;
      target.column = static_cast<int>(found - columns.begin());
      target.real = realWord;
    }
    targets->push_back(target);
  }
  return true;
}

// A read transaction of the connection for the scan's length (unless the
// caller holds one): while it holds, no other connection can write the
// file, so the pages read are those of one committed state.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* handle)
      : m_handle(handle), m_own(sqlite3_get_autocommit(handle) != 0) {
    if (!m_own) return;
    const int rc = sqlite3_exec(handle, "begin;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw wxSQLite3Exception(rc, wxString::FromUTF8(sqlite3_errmsg(handle)));
  }
  ~ReadTransaction() {
    if (!m_own || sqlite3_get_autocommit(m_handle) != 0) return;
    if (sqlite3_exec(m_handle, "commit;", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_exec(m_handle, "rollback;", nullptr, nullptr, nullptr);
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* m_handle;
  bool m_own;
};

unsigned Get16(const unsigned char* p) { return (unsigned{p[0]} << 8) | p[1]; }

unsigned Get32(const unsigned char* p) {
  return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | p[3];
}

// GetVarint's way for a value of more than one byte.
bool GetLongVarint(const unsigned char*& p, const unsigned char* end, unsigned long long* value) {
  unsigned long long v = 0;
  for (int i = 0; i < 8; ++i) {
    if (p >= end) return false;
    const unsigned char byte = *p++;
    v = (v << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) {
      *value = v;
      return true;
    }
  }
  if (p >= end) return false;
  *value = (v << 8) | *p++;
  return true;
}

// SQLite's variable-length integer at p, not reading at or past `end`;
// false when it does not fit. Nearly all of a record's are one byte.
inline bool GetVarint(const unsigned char*& p, const unsigned char* end,
                      unsigned long long* value) {
  if (p < end && *p < 0x80) {
    *value = *p++;
    return true;
  }
  return GetLongVarint(p, end, value);
}

// The bytes a value of serial type 0 to 11 takes in a record's body (10 and
// 11 are reserved).
constexpr unsigned char kSerialSizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};

// By a record's serial type written in one byte: the bytes its value takes
// in the body (kSerialBytes), and what else the header's first reading must
// know (kSerialOdd): a reserved type leaves the row to SQLite, and a byte of
// 0x80 or more begins a longer type, for ReadLongTypes.
constexpr unsigned kReservedType = 1;
constexpr unsigned kLongType = 2;
constexpr auto kSerialBytes = [] {
  std::array<unsigned char, 128> bytes{};
  for (unsigned type = 0; type < 128; ++type) {
    bytes[type] = type < 12 ? kSerialSizes[type] : static_cast<unsigned char>((type - 12) / 2);
  }
  return bytes;
}();
constexpr auto kSerialOdd = [] {
  std::array<unsigned char, 256> odd{};
  for (unsigned type = 10; type < 256; ++type) {
    odd[type] = type < 12 ? kReservedType : type < 128 ? 0 : kLongType;
  }
  return odd;
}();

// The serial types of a record's first columns (as many as `types` holds
// places for) from p on, each where it may take more than a byte, with
// where each value begins in the record, from *offset on. False when the
// header ends before, or on a reserved type. A text or a blob is type 12.
bool ReadLongTypes(const unsigned char*& p, const unsigned char* typesEnd, unsigned char* types,
                   unsigned long long* offsets, unsigned long long* offset, int columns) {
  for (int column = 0; column < columns; ++column) {
    unsigned long long type = 0;
    // A column the record lacks has the default the schema gives it.
    if (!GetVarint(p, typesEnd, &type)) return false;
    if (type == 10 || type == 11) return false;
    types[column] = static_cast<unsigned char>(type < 12 ? type : 12);
    offsets[column] = *offset;
    *offset += type < 12 ? kSerialSizes[type] : (type - 12) / 2;
  }
  return true;
}

// The b-tree walk of one scan.
class Walker {
 public:
  enum Step { kGoOn, kStop, kDone, kBroken };

  Walker(sqlite3_file* file, unsigned pageSize, unsigned usable, unsigned long long pages,
         const std::vector<Target>& targets, const RowIdRange& range,
         bool (*take)(void*, const CStoredRow&), bool (*takeRange)(void*, long long, long long),
         void* context)
      : m_file(file),
        m_pageSize(pageSize),
        m_usable(usable),
        m_pages(pages),
        m_targets(targets),
        m_range(range),
        m_take(take),
        m_takeRange(takeRange),
        m_context(context) {
    for (const Target& target : targets) {
      if (!target.rowid) m_columns = std::max(m_columns, target.column + 1);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
      m_real.push_back(targets[i].real);
      if (targets[i].rowid) {
        m_rowIdTargets.push_back(i);
      } else {
        m_wantedColumns.emplace_back(targets[i].column, i);
      }
    }
    std::sort(m_wantedColumns.begin(), m_wantedColumns.end());
    m_types.resize(static_cast<size_t>(m_columns));
    m_offsets.resize(static_cast<size_t>(m_columns));
  }

  Step Visit(unsigned page, int depth) {
    // (SQLite's own b-trees are at most 20 levels deep.)
    if (depth >= kMostDepth || page < 1 || page > m_pages) return kBroken;
    std::vector<unsigned char>& buffer = m_buffers[static_cast<size_t>(depth)];
    buffer.resize(m_pageSize);
    const sqlite3_int64 offset = static_cast<sqlite3_int64>(page - 1) * m_pageSize;
    if (m_file->pMethods->xRead(m_file, buffer.data(), static_cast<int>(m_pageSize), offset) !=
        SQLITE_OK) {
      return kBroken;
    }
    const unsigned char* p = buffer.data();
    const unsigned head = page == 1 ? 100 : 0;  // the file's header comes first
    if (head + 12 > m_usable) return kBroken;
    const unsigned cells = Get16(p + head + 3);
    if (p[head] == 0x0D) return Leaf(p, head, cells);
    if (p[head] != 0x05) return kBroken;
    const unsigned pointers = head + 12;
    if (pointers + 2 * cells > m_usable) return kBroken;
    for (unsigned i = 0; i < cells; ++i) {
      const unsigned cell = Get16(p + pointers + 2 * i);
      if (cell + 4 >= m_usable) return kBroken;
      const unsigned child = Get32(p + cell);
      const unsigned char* at = p + cell + 4;
      unsigned long long key = 0;
      if (!GetVarint(at, p + m_usable, &key)) return kBroken;
      // Every row of the child has a rowid of `key` or below.
      if (m_range.from && static_cast<long long>(key) < *m_range.from) continue;
      const Step step = Visit(child, depth + 1);
      if (step != kGoOn) return step;
    }
    return Visit(Get32(p + head + 8), depth + 1);
  }

  bool Taken() const { return m_taken; }
  long long LastRowId() const { return m_lastRowId; }

 private:
  static constexpr int kMostDepth = 40;

  Step Leaf(const unsigned char* p, unsigned head, unsigned cells) {
    const unsigned pointers = head + 8;
    if (pointers + 2 * cells > m_usable) return kBroken;
    const unsigned char* end = p + m_usable;
    // The most a row may hold on its page (SQLite's maxLocal of a table's
    // leaf).
    const unsigned long long mostLocal = m_usable - 35;
    const size_t width = m_targets.size();
    m_values.resize(static_cast<size_t>(cells) * width);
    m_rowIds.clear();
    bool odd = false;
    bool done = false;
    for (unsigned i = 0; i < cells; ++i) {
      const unsigned cell = Get16(p + pointers + 2 * i);
      if (cell >= m_usable) return kBroken;
      const unsigned char* at = p + cell;
      unsigned long long size = 0;
      unsigned long long key = 0;
      if (!GetVarint(at, end, &size) || !GetVarint(at, end, &key)) return kBroken;
      const auto rowId = static_cast<long long>(key);
      if ((m_taken || !m_rowIds.empty()) &&
          rowId <= (m_rowIds.empty() ? m_lastRowId : m_rowIds.back())) {
        return kBroken;  // out of order
      }
      if (m_range.from && rowId < *m_range.from) continue;
      if (m_range.end && rowId >= *m_range.end) {
        done = true;
        break;
      }
      CStoredRow::Value* values = &m_values[m_rowIds.size() * width];
      m_rowIds.push_back(rowId);
      if (odd) continue;
      // A row that spills over to other pages, or that does not fit.
      if (size > mostLocal || size > static_cast<unsigned long long>(end - at)) {
        odd = true;
        continue;
      }
      odd = !Decode(at, at + size, rowId, values);
    }
    if (m_rowIds.empty()) return done ? kDone : kGoOn;
    if (odd) {
      if (!m_takeRange(m_context, m_rowIds.front(), m_rowIds.back())) return kStop;
      Note(m_rowIds.back());
    } else {
      for (size_t row = 0; row < m_rowIds.size(); ++row) {
        if (!m_take(m_context, CStoredRowsReader::Make(&m_values[row * width]))) return kStop;
        Note(m_rowIds[row]);
      }
    }
    return done ? kDone : kGoOn;
  }

  void Note(long long rowId) {
    m_taken = true;
    m_lastRowId = rowId;
  }

  // The columns asked for from the record [at, end); false when one of them
  // is not a number or NULL, or the record ends before it. First the
  // record's header, to the last column asked for: where each value lies;
  // then the values asked for.
  bool Decode(const unsigned char* at, const unsigned char* end, long long rowId,
              CStoredRow::Value* values) {
    const unsigned char* p = at;
    unsigned long long headerSize = 0;
    if (!GetVarint(p, end, &headerSize)) return false;
    if (headerSize > static_cast<unsigned long long>(end - at)) return false;
    const unsigned char* typesEnd = at + headerSize;
    unsigned long long offset = headerSize;  // from `at`
    unsigned char* types = m_types.data();
    unsigned long long* offsets = m_offsets.data();
    if (typesEnd - p >= m_columns) {
      // Every type a byte of its own, as all but long texts and blobs have.
      unsigned odd = 0;
      for (int column = 0; column < m_columns; ++column) {
        const unsigned char type = p[column];
        odd |= kSerialOdd[type];
        types[column] = type;
        offsets[column] = offset;
        offset += kSerialBytes[type & 0x7f];
      }
      if ((odd & kLongType) != 0) {
        offset = headerSize;
        if (!ReadLongTypes(p, typesEnd, types, offsets, &offset, m_columns)) return false;
      } else if (odd != 0) {
        return false;  // a reserved type
      }
    } else if (!ReadLongTypes(p, typesEnd, types, offsets, &offset, m_columns)) {
      return false;
    }
    if (offset > static_cast<unsigned long long>(end - at)) return false;
    for (const auto& [column, place] : m_wantedColumns) {
      const unsigned char* body = at + offsets[column];
      CStoredRow::Value& value = values[place];
      long long integer = 0;
      switch (types[column]) {
        case 0:
          value.kind = CStoredRow::kNull;
          continue;
        case 1:
          integer = static_cast<signed char>(body[0]);
          break;
        case 2:
          integer = static_cast<int16_t>((body[0] << 8) | body[1]);
          break;
        case 3:
          integer = static_cast<int32_t>((unsigned{body[0]} << 24) | (unsigned{body[1]} << 16) |
                                         (unsigned{body[2]} << 8)) >>
                    8;
          break;
        case 4:
          integer = static_cast<int32_t>(Get32(body));
          break;
        case 5:
          integer = (static_cast<long long>(static_cast<int16_t>((body[0] << 8) | body[1])) << 32) |
                    Get32(body + 2);
          break;
        case 6:
        case 7: {
          const unsigned long long bits =
              (static_cast<unsigned long long>(Get32(body)) << 32) | Get32(body + 4);
          if (types[column] == 7) {
            value.kind = CStoredRow::kReal;
            std::memcpy(&value.real, &bits, sizeof value.real);
            continue;
          }
          integer = static_cast<long long>(bits);
          break;
        }
        case 8:
          break;  // the constant 0
        case 9:
          integer = 1;
          break;
        default:
          return false;  // a text or a blob
      }
      if (m_real[place]) {
        value.kind = CStoredRow::kReal;
        value.real = static_cast<double>(integer);
      } else {
        value.kind = CStoredRow::kInteger;
        value.integer = integer;
      }
    }
    for (const size_t i : m_rowIdTargets) values[i] = {CStoredRow::kInteger, rowId, 0};
    return true;
  }

  sqlite3_file* m_file;
  unsigned m_pageSize;
  unsigned m_usable;
  unsigned long long m_pages;
  const std::vector<Target>& m_targets;
  const RowIdRange& m_range;
  bool (*m_take)(void*, const CStoredRow&);
  bool (*m_takeRange)(void*, long long, long long);
  void* m_context;
  int m_columns = 0;                                    // the record's columns to go through
  std::vector<std::pair<int, size_t>> m_wantedColumns;  // record column and place, in order
  std::vector<unsigned char> m_types;                // by record column: the serial type (12: more)
  std::vector<unsigned long long> m_offsets;         // by record column: where its value begins
  std::vector<char> m_real;                          // by place: a column of REAL affinity
  std::vector<size_t> m_rowIdTargets;                // the places of the rowid
  std::vector<unsigned char> m_buffers[kMostDepth];  // a page per level
  std::vector<CStoredRow::Value> m_values;           // the leaf's rows, decoded
  std::vector<long long> m_rowIds;                   // the leaf's rowids in range
  bool m_taken = false;
  long long m_lastRowId = 0;
};

}  // namespace

StoredRowsEnd ReadStoredRows(CWorkDatabase& db, const std::string& table,
                             const std::vector<std::string>& columns, const RowIdRange& range,
                             bool (*take)(void* context, const CStoredRow& row),
                             bool (*takeRange)(void* context, long long first, long long last),
                             void* context) {
  const StoredRowsEnd unread;  // the whole range is left
  if (!db.IsOpen()) throw wxSQLite3Exception(SQLITE_MISUSE, "the database is not open");
  auto* handle = static_cast<sqlite3*>(db.GetDatabaseHandle());
  // The connection's own writes may not be in the file yet.
  if (sqlite3_txn_state(handle, "main") == SQLITE_TXN_WRITE) return unread;
  const ReadTransaction transaction(handle);
  unsigned root = 0;
  std::vector<Target> targets;
  // (Reading the schema takes the transaction's read lock.)
  if (!ReadLayout(db, table, columns, &root, &targets)) return unread;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      !file || !file->pMethods) {
    return unread;
  }
  unsigned char header[100];
  sqlite3_int64 fileSize = 0;
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK ||
      file->pMethods->xFileSize(file, &fileSize) != SQLITE_OK ||
      std::memcmp(header, "SQLite format 3", 16) != 0) {
    return unread;
  }
  // Bytes 18 and 19 are 2 in write-ahead-log mode, where the file alone
  // is not the database.
  if (header[18] != 1 || header[19] != 1) return unread;
  const unsigned pageSize = Get16(header + 16) == 1 ? 65536 : Get16(header + 16);
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || header[20] > pageSize - 480) {
    return unread;
  }
  const unsigned usable = pageSize - header[20];
  Walker walker(file, pageSize, usable, static_cast<unsigned long long>(fileSize) / pageSize,
                targets, range, take, takeRange, context);
  StoredRowsEnd end;
  switch (walker.Visit(root, 0)) {
    case Walker::kGoOn:
    case Walker::kDone:
      end.how = StoredRowsEnd::kAllTaken;
      return end;
    case Walker::kStop:
      end.how = StoredRowsEnd::kStopped;
      return end;
    case Walker::kBroken:
      break;
  }
  // The rest from the row after the last one taken.
  if (!walker.Taken()) return unread;
  if (walker.LastRowId() == LLONG_MAX) {
    end.how = StoredRowsEnd::kAllTaken;
    return end;
  }
  end.restFrom = walker.LastRowId() + 1;
  end.restBounded = true;
  return end;
}
