// The JSON view of a record type: its fields after encoding/json's rules
// for tags ("-", names, omitempty, omitzero, string), unexported members and the
// promotion of embedded records (shallowest wins, a tagged field wins a
// tie, other ties hide the name), in declaration order.
//
// Plans are built once per type and cached for the process.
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

namespace norq::encoding::json {

struct FieldPlan : reflect::FieldPath {
  std::string name;  // the JSON key
  bool tagged = false;
  bool omit_empty = false;
  bool omit_zero = false;  // Go 1.24's omitzero
  bool quoted = false;     // the "string" option, on a kind it applies to
  const reflect::TypeInfo* type = nullptr;
  std::string key_html;   // `"name":` with HTML escaping
  std::string key_plain;  // `"name":`
  std::vector<int> index;
};

struct StructPlan {
  std::vector<FieldPlan> fields;
  std::unordered_map<std::string_view, size_t> by_name;

  // Go's lookup: the exact key, else the first field whose name matches
  // ignoring case. Null when none does.
  const FieldPlan* Lookup(std::string_view key) const;
};

const StructPlan& PlanFor(const reflect::TypeInfo& record);

// Go's case folding for keys: ASCII letters fold, and the Kelvin sign and
// long s fold to k and s, as bytes.EqualFold does.
bool EqualFoldKey(std::string_view a, std::string_view b);

}  // namespace norq::encoding::json
