// The document view of a record type: its fields after the Go document
// drivers' rules for `bson` tags (name, "-", omitempty, minsize, truncate,
// inline), unexported members and inlined records and maps, in declaration
// order with inlined fields at the place of their parent.
//
// Plans are built once per type and cached for the process. A record whose
// tags cannot be laid out (two fields with one key, a second inline map, an
// inline member of another kind) gets a plan holding the error, as the Go
// drivers refuse such a type on every use.
//
// Thread-safety: PlanFor is safe to call from any thread; plans are
// immutable.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "reflect/field_path.h"
#include "reflect/type_info.h"

namespace norq::encoding::bson {

struct FieldPlan : reflect::FieldPath {
  std::string name;  // the document key
  bool omit_empty = false;
  bool min_size = false;
  bool truncate = false;
  const reflect::TypeInfo* type = nullptr;
};

struct StructPlan {
  base::Error error;
  std::vector<FieldPlan> fields;
  std::unordered_map<std::string_view, size_t> by_name;
  // The inline map (string keys), when the record has one.
  const reflect::TypeInfo* inline_map = nullptr;
  size_t inline_map_offset = 0;

  // The field for key: exact, else the key in lower case. Null when none.
  const FieldPlan* Lookup(std::string_view key) const;
};

const StructPlan& PlanFor(const reflect::TypeInfo& record);

}  // namespace norq::encoding::bson
