// SliceRows: the values the ORM's create binds for one slice of records,
// read from the records column by column, without building the ORM's
// statement and its value objects.
//
// A column whose field holds a plain value (a boolean, number, text or
// instant, of a type with no database-value operation, reached without a
// pointer, with no default and no automatic time) is read straight from
// each record when it is written out: the ORM would bind that very value.
// Every other column takes the ORM's own value of each record (the field's
// value, or its default or the time now, then stored in the record too),
// converted as the ORM converts its bind variables, once, when the slice
// is read.
//
// Thread-safety: one slice on one thread. It points into the records it
// was read from, which must outlive its use; reading the next slice into
// it reuses its memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sql/value.h"
#include "velmar/clause/value.h"

namespace norq::reflect {
class TypeInfo;
}  // namespace norq::reflect

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos::sqldb {

class SliceRows {
 public:
  // Reads rows (a described slice of records) for tx's table into out. bulk turns
  // false when the create would do more than bind values: hooks,
  // associations, create clauses, database defaults, values written as
  // SQL, rows that are not records. A value the ORM cannot bind fails as
  // its create fails.
  static base::Error Read(const std::shared_ptr<velmar::DB>& tx, const velmar::clause::Value& rows,
                          bool* bulk, SliceRows* out);

  size_t rows() const { return records_.size(); }
  // The columns the create writes, in its order.
  const std::vector<std::string>& columns() const { return columns_; }

  // The value of row r in column c, as the client layer takes it.
  sql::Value At(size_t r, size_t c) const;
  // Appends that value as a field of a COPY row and as an element of an
  // array literal; a value these forms refuse is numbered as the ORM's
  // multi-row INSERT numbers its parameters.
  base::Error AppendCopyField(size_t r, size_t c, std::string* out) const;
  base::Error AppendArrayElement(size_t r, size_t c, std::string* out) const;
  // The one type the non-NULL values of column c share ("int8", ...;
  // empty for texts), or false when they are of several.
  bool KindOf(size_t c, std::string_view* kind) const;

 private:
  enum class Source : uint8_t { kBound, kBool, kInt, kUint, kFloat, kText, kTime };
  struct Column {
    Source source = Source::kBound;
    const reflect::TypeInfo* type = nullptr;
    // Where a plain field lies in a record; a bound column's place among
    // the bound ones.
    size_t offset = 0;
  };

  const void* fieldOf(size_t r, size_t c) const {
    return static_cast<const char*>(records_[r]) + plan_[c].offset;
  }
  const sql::Value& bound(size_t r, size_t c) const {
    return bound_[r * boundWidth_ + plan_[c].offset];
  }
  int indexOf(size_t r, size_t c) const { return static_cast<int>(r * plan_.size() + c + 1); }

  std::vector<std::string> columns_;
  std::vector<Column> plan_;
  std::vector<void*> records_;
  size_t boundWidth_ = 0;
  std::vector<sql::Value> bound_;
};

}  // namespace norq::analytics::ulvos::sqldb
