// The MessagePack view of a record type: the map keys and members that
// stand for it, built once per type and cached for the process.
//
// A record is a map keyed by its exported Go field names, in declaration
// order; tags play no part (the readers of these maps expect the declared
// names). A named record field is a nested map. Go's anonymous (embedded)
// records have their fields promoted into the outer map, as Go's encoders
// inline them: the shallowest field of a name wins and names that tie at
// one depth are left out.
//
// Thread-safety: PlanFor is safe to call from any thread; plans are
// immutable.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reflect/field_path.h"
#include "reflect/type_info.h"

namespace norq::encoding::msgpack {

struct FieldPlan : reflect::FieldPath {
  std::string name;  // the Go field name, the map key
  std::string key;   // the key's encoding, header included
  const reflect::TypeInfo* type = nullptr;
  size_t depth = 0;  // embedding levels above the field
};

struct StructPlan {
  std::vector<FieldPlan> fields;
  std::unordered_map<std::string_view, size_t> by_name;
  // False when every field is reached without an embedded pointer, so the
  // map always has fields.size() entries and header holds its encoding.
  bool has_hops = false;
  std::string header;

  // The field of exactly this name, or null.
  const FieldPlan* Lookup(std::string_view key) const;
};

const StructPlan& PlanFor(const reflect::TypeInfo& record);

}  // namespace norq::encoding::msgpack
