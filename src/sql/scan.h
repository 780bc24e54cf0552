// Converting column values into C++ variables, as Go's database/sql
// convertAssign does: numbers from text and text from numbers, bytes and
// text interchangeably, NULL only into std::optional (Go's sql.Null*) or
// Value.
//
// Thread-safety: plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/time.h"
#include "reflect/bytes.h"
#include "sql/value.h"

namespace norq::sql {

base::Error ConvertAssign(const Value& src, int64_t* dest);
base::Error ConvertAssign(const Value& src, int32_t* dest);
base::Error ConvertAssign(const Value& src, uint64_t* dest);
base::Error ConvertAssign(const Value& src, uint32_t* dest);
base::Error ConvertAssign(const Value& src, double* dest);
base::Error ConvertAssign(const Value& src, bool* dest);
base::Error ConvertAssign(const Value& src, std::string* dest);
base::Error ConvertAssign(const Value& src, reflect::Bytes* dest);
base::Error ConvertAssign(const Value& src, base::Time* dest);
base::Error ConvertAssign(const Value& src, Value* dest);

// NULL resets the optional; any other value is converted into it.
template <class T>
base::Error ConvertAssign(const Value& src, std::optional<T>* dest) {
  if (src.IsNull()) {
    dest->reset();
    return {};
  }
  T v{};
  if (base::Error err = ConvertAssign(src, &v)) return err;
  *dest = std::move(v);
  return {};
}

}  // namespace norq::sql
