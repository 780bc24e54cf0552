/*
 * Walks a result set already held in memory and hands its values to the caller. Next moves a
 * cursor that counts from one, CheckScan guards the Scan template against a closed set, a missing
 * Next or a wrong count, and Wrap adds the column to a conversion error. These steps share next_
 * and closed_, so Next must succeed before a row is read.
 */
#include "sql/rows.h"

#include <fmt/format.h>

#include <utility>

#include "sql/errors.h"

namespace norq::sql {

bool ColumnType::Length(int64_t* out) const {
  if (!c_.length) return false;
  *out = *c_.length;
  return true;
}

bool ColumnType::DecimalSize(int64_t* precision, int64_t* scale) const {
  if (!c_.decimal) return false;
  *precision = c_.decimal->first;
  *scale = c_.decimal->second;
  return true;
}

bool ColumnType::Nullable(bool* out) const {
  if (!c_.nullable) return false;
  *out = *c_.nullable;
  return true;
}

bool Rows::Next() {
  // Swapping with an empty vector frees the row's storage, which clear() need not do. This runs
  // before the end test, so the last row is freed too; the slot itself stays, which keeps the
  // indexes and the row count valid.
  if (next_ > 0 && next_ <= rs_.rows.size()) std::vector<Value>().swap(rs_.rows[next_ - 1]);
  if (closed_ || next_ >= rs_.rows.size()) {
    closed_ = true;
    return false;
  }
  ++next_;
  return true;
}

base::Error Rows::Close() {
  closed_ = true;
  return {};
}

std::vector<std::string> Rows::Columns() const {
  std::vector<std::string> out;
  out.reserve(rs_.columns.size());
  for (const auto& c : rs_.columns) out.push_back(c.name);
  return out;
}

std::vector<ColumnType> Rows::ColumnTypes() const {
  std::vector<ColumnType> out;
  out.reserve(rs_.columns.size());
  for (const auto& c : rs_.columns) out.emplace_back(c);
  return out;
}

const std::vector<Value>& Rows::Current() const { return rs_.rows[next_ - 1]; }

// Needs a Next that returned true. The slot is left empty, so there are no columns to read again
// until Next moves on.
std::vector<Value> Rows::TakeRow() { return std::exchange(rs_.rows[next_ - 1], {}); }

base::Error Rows::CheckScan(size_t n) const {
  if (closed_) return base::New("sql: Rows are closed");
  if (next_ == 0) return base::New("sql: Scan called without calling Next");
  if (n != rs_.columns.size()) {
    return base::New(fmt::format("sql: expected {} destination arguments in Scan, not {}",
                                 rs_.columns.size(), n));
  }
  return {};
}

base::Error Rows::Wrap(size_t index, base::Error err) const {
  if (!err) return err;
  return base::Wrap(fmt::format("sql: Scan error on column index {}, name \"{}\": {}", index,
                                rs_.columns[index].name, err.Message()),
                    {err});
}

base::Error Row::ErrNoRowsValue() { return ErrNoRows; }

base::Error Result::LastInsertId(int64_t* out) const {
  if (!r_.has_last_insert_id) return base::New("LastInsertId is not supported by this driver");
  *out = r_.last_insert_id;
  return {};
}

}  // namespace norq::sql
