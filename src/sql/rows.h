// Rows, Row and Result: what a statement gives back (Go's sql.Rows, sql.Row
// and sql.Result).
//
// The drivers read a result set whole before the call returns, so Rows owns
// its data and holds no connection: closing it early frees nothing on the
// server and forgetting to close it leaks nothing. A query run with a row
// sink (row_sink.h) may hand its rows there instead, as they arrive; Rows
// then holds none of them.
//
// Thread-safety: a Rows or Row belongs to one thread; Result is a plain
// value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "sql/driver.h"
#include "sql/scan.h"
#include "sql/value.h"

namespace norq::sql {

// One column of a result set as the server describes it.
class ColumnType {
 public:
  explicit ColumnType(driver::Column c) : c_(std::move(c)) {}
  const std::string& Name() const { return c_.name; }
  // The server's name of the type in upper case, as Go's drivers report it.
  const std::string& DatabaseTypeName() const { return c_.database_type; }
  // Go's ColumnType.Length, DecimalSize and Nullable: false when the
  // driver does not know.
  bool Length(int64_t* out) const;
  bool DecimalSize(int64_t* precision, int64_t* scale) const;
  bool Nullable(bool* out) const;

 private:
  driver::Column c_;
};

class Rows {
 public:
  Rows() = default;
  explicit Rows(driver::ResultSet rs) : rs_(std::move(rs)) {}

  // Advances to the next row, giving up the one it leaves (a listing of
  // large documents would otherwise hold every row until the end); false
  // at the end or once closed.
  bool Next();
  // The error met while reading, if any (none once the result is whole).
  base::Error Err() const { return err_; }
  base::Error Close();

  std::vector<std::string> Columns() const;
  std::vector<ColumnType> ColumnTypes() const;

  // Copies the current row's columns into the destinations, converted as
  // ConvertAssign does. The count must match the columns.
  template <class... T>
  base::Error Scan(T*... dest) {
    if (base::Error err = CheckScan(sizeof...(T))) return err;
    size_t i = 0;
    base::Error err;
    ((err = err ? err : Wrap(i, ConvertAssign(Current()[i], dest)), ++i), ...);
    return err;
  }
  // The current row's raw values.
  const std::vector<Value>& Current() const;
  // Moves the current row out, for a reader that reads it no further.
  std::vector<Value> TakeRow();

 private:
  base::Error CheckScan(size_t n) const;
  base::Error Wrap(size_t index, base::Error err) const;

  driver::ResultSet rs_;
  size_t next_ = 0;  // index of the row after the current one
  bool closed_ = false;
  base::Error err_;
};

// The result of QueryRowContext: the first row, or the error of the query.
class Row {
 public:
  Row(base::Error err, Rows rows) : err_(std::move(err)), rows_(std::move(rows)) {}

  // ErrNoRows when the query gave none; the query's error when it failed.
  template <class... T>
  base::Error Scan(T*... dest) {
    if (err_) return err_;
    if (!rows_.Next()) return ErrNoRowsValue();
    return rows_.Scan(dest...);
  }
  base::Error Err() const { return err_; }

 private:
  static base::Error ErrNoRowsValue();
  base::Error err_;
  Rows rows_;
};

class Result {
 public:
  Result() = default;
  explicit Result(driver::ExecResult r) : r_(r) {}
  int64_t RowsAffected() const { return r_.rows_affected; }
  // Go's Result.LastInsertId; drivers without one (PostgreSQL) give an
  // error.
  base::Error LastInsertId(int64_t* out) const;

 private:
  driver::ExecResult r_;
};

}  // namespace norq::sql
