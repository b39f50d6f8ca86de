// TakeStoredRows: the rows of one table read straight from its pages in the
// database file, for the analysis's scans of t_raw_chars (half a million
// rows and more on a long manual, read twice, and each column SQLite hands
// over costs it more than the whole work the scan does with it). The table's
// b-tree is walked leaf after leaf through the connection's own file handle,
// inside a read transaction of that connection, so that no writer can change
// the file meanwhile; each row's record is decoded here, numbers only.
//
// What SQLite decides better is left to it: a page holding a row that does
// not fit on it, a text or a blob or a missing value in a column asked for
// (a column added later has a default only the schema knows) is read through
// TakeEachRow for that page's rowids; a database in write-ahead-log mode, a
// table without rowids, a connection with its own writes pending, or a
// b-tree this reader cannot follow is read through it from there on. So the
// rows and their values are always those TakeEachRow would hand over, in the
// same order.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_statement.h"

class CWorkDatabase;

// One row decoded from its record: its columns (counted from 0, in the order
// asked for) read as CRowValues reads them. Valid during the call it is
// handed to.
class CStoredRow {
 public:
  // What a stored value is, as far as the scan needs to tell.
  enum Kind : uint8_t { kNull, kInteger, kReal };
  struct Value {
    Kind kind = kNull;
    long long integer = 0;
    double real = 0;
  };

  int Int(int column) const { return static_cast<int>(Int64(column)); }
  long long Int64(int column) const {
    const Value& value = m_values[column];
    if (value.kind == kInteger) return value.integer;
    if (value.kind == kNull) return 0;
    // SQLite's own conversion of a real: clamped at both ends, truncated
    // toward 0 between them.
    if (value.real <= static_cast<double>(LLONG_MIN)) return LLONG_MIN;
    if (value.real >= static_cast<double>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<long long>(value.real);
  }
  double Double(int column) const {
    const Value& value = m_values[column];
    if (value.kind == kReal) return value.real;
    return value.kind == kInteger ? static_cast<double>(value.integer) : 0;
  }
  bool IsNumber(int column) const { return m_values[column].kind != kNull; }

 private:
  friend class CStoredRowsReader;
  explicit CStoredRow(const Value* values) : m_values(values) {}
  const Value* m_values;
};

// The rowids a scan takes: from `from` on, below `end`; no bound where
// unset.
struct RowIdRange {
  std::optional<long long> from;
  std::optional<long long> end;
};

// How the page reading ended.
struct StoredRowsEnd {
  enum How {
    kAllTaken,  // every row of the range was handed over
    kStopped,   // `take` answered false
    kRestLeft,  // the rows from `restFrom` on are still to be read
  } how = kRestLeft;
  long long restFrom = 0;    // kRestLeft: where the rest begins (its own lower bound)
  bool restBounded = false;  // kRestLeft: false when the rest has no lower bound
};

// TakeStoredRows' page reading. `take(context, row)` gets each decoded row,
// `takeRange(context, first, last)` the rowids first to last (both taken)
// of a page read another way; each answers false to stop. Rows are handed
// over in rowid order. Throws the wrapper's exception on a database error.
StoredRowsEnd ReadStoredRows(CWorkDatabase& db, const std::string& table,
                             const std::vector<std::string>& columns, const RowIdRange& range,
                             bool (*take)(void* context, const CStoredRow& row),
                             bool (*takeRange)(void* context, long long first, long long last),
                             void* context);

// Hands every row of `table` (a table's name) whose rowid lies in `range`
// to take(row), in rowid order (the table's stored order), until `take`
// answers false; true when every row was taken. `columns` names the
// columns, comma-separated, as TakeEachRow's do ("rowid" among them);
// `take` is called with a CStoredRow or a CRowValues, as the row was read,
// and must take both alike. A database error throws the wrapper's
// exception; an exception from `take` goes on to the caller.
template <typename Take>
bool TakeStoredRows(CWorkDatabase& db, const std::string& table, const std::string& columns,
                    const RowIdRange& range, Take take);

// The comma-separated names of `columns`, each trimmed.
std::vector<std::string> SplitColumnNames(const std::string& columns);

// The FROM clause of TakeEachRow for `table`'s rows in `range`, in stored
// order: "<table> not indexed", then " where" and the bounds when there are
// any.
std::string StoredOrderFrom(const std::string& table, const RowIdRange& range);

template <typename Take>
bool TakeStoredRows(CWorkDatabase& db, const std::string& table, const std::string& columns,
                    const RowIdRange& range, Take take) {
  struct Call {
    CWorkDatabase& db;
    const std::string& table;
    const std::string& columns;
    Take& take;
  } call{db, table, columns, take};
  const StoredRowsEnd end = ReadStoredRows(
      db, table, SplitColumnNames(columns), range,
      [](void* context, const CStoredRow& row) { return static_cast<Call*>(context)->take(row); },
      [](void* context, long long first, long long last) {
        auto* c = static_cast<Call*>(context);
        return TakeEachRow(c->db, c->columns,
                           StoredOrderFrom(c->table, RowIdRange{first, std::nullopt}) +
                               " and rowid<=" + std::to_string(last),
                           std::ref(c->take));
      },
      &call);
  switch (end.how) {
    case StoredRowsEnd::kAllTaken:
      return true;
    case StoredRowsEnd::kStopped:
      return false;
    case StoredRowsEnd::kRestLeft:
      break;
  }
  RowIdRange rest = range;
  if (end.restBounded) rest.from = end.restFrom;
  return TakeEachRow(db, columns, StoredOrderFrom(table, rest), std::ref(take));
}
