// DBM: the string-keyed document in which callers of the persistent layer
// write filters, update documents, aggregation stages, collection options
// and index keys, in a MongoDB-like query language that each driver
// translates for its back-end.
//
// A value is any described type held in a reflect::Dynamic. The kinds the
// drivers understand are texts (std::string), integers (reflect::GoInt is
// Go's plain int, which the reserved keys "_limit" and "_offset" require;
// int32_t and int64_t are the sized kinds), floating-point numbers
// (double), booleans, times (base::Time), ObjectIDs, lists
// (reflect::Slice<reflect::Dynamic>, or a typed slice such as
// Slice<std::string>) and nested DBMs. Documents decoded from the database
// hold the BSON layer's generic tree (nested documents as
// reflect::Dynamic::Object, arrays as reflect::Dynamic::List).
//
// Go's map has no defined iteration order and callers must not rely on
// one; this map happens to iterate in key order.
//
// Thread-safety: a plain value; copies share held values (see Dynamic).
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/map.h"

namespace norq::persistent::model {

struct DBM : reflect::Map<std::string, reflect::Dynamic> {
  using norq_base = reflect::Map<std::string, reflect::Dynamic>;
  DBM() = default;
  DBM(std::initializer_list<std::pair<const std::string, reflect::Dynamic>> init)
      : norq_base(init) {}
  explicit DBM(norq_base m) : norq_base(std::move(m)) {}

  // The value under key, or null when absent or nil.
  const reflect::Dynamic* Get(const std::string& key) const;
};
NORQ_NAMED(DBM, "model", "DBM");

// A document value: string literals become std::string and plain int
// literals Go's int, so that DBM{{"_limit", Any(1)}, {"name", Any("x")}}
// holds what the drivers expect. (int32_t is int here, so a sized 32-bit
// value is made with reflect::Dynamic::Of<int32_t>.)
template <class T>
reflect::Dynamic Any(T v) {
  if constexpr (std::is_same_v<std::decay_t<T>, const char*> ||
                std::is_same_v<std::decay_t<T>, char*>) {
    return reflect::Dynamic::Of(std::string(v));
  } else if constexpr (std::is_same_v<T, int>) {
    return reflect::Dynamic::Of(reflect::GoInt(v));
  } else if constexpr (std::is_same_v<T, reflect::Dynamic>) {
    return v;
  } else {
    return reflect::Dynamic::Of(std::move(v));
  }
}

}  // namespace norq::persistent::model
