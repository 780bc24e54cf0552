// The JSON view of a record type: its fields after encoding/json's rules
// for tags ("-", names, omitempty, omitzero, string), unexported members and the
// promotion of embedded records (shallowest wins, a tagged field wins a
// tie, other ties hide the name), in declaration order.
//
// Plans are built once per type and kept in the type's plan slot for the
// process, so finding one takes no lock.
//
// Thread-safety: PlanFor is safe to call from any thread; plans are
// immutable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reflect/field_path.h"
#include "reflect/type_info.h"

namespace norq::encoding::json {

// How the codec may reach a value of a type directly instead of through
// the type's operation table: only for a plain bool, integer or
// std::string (reflect::TypeInfo::PlainScalar) without JSON or text
// methods of its own.
enum class Direct : uint8_t {
  kNone,
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kString,
};
Direct DirectOf(const reflect::TypeInfo& t);

// The keys of a plan sit in one store padded so that kKeyPad bytes may be
// read from any key's start, letting short keys be copied in fixed-size
// moves.
inline constexpr size_t kKeyPad = 32;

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
  // key_html and key_plain again, in the plan's padded key store, each
  // right after a ',' so that the separator and key are one copy.
  const char* key_html_at = nullptr;
  const char* key_plain_at = nullptr;
  Direct direct = Direct::kNone;  // of type
  bool plain_path = false;        // no embedded pointer on the way

  const void* FindFast(const void* root) const {
    return plain_path ? static_cast<const char*>(root) + offset : Find(root);
  }
  void* ReachFast(void* root) const {
    return plain_path ? static_cast<char*>(root) + offset : Reach(root);
  }
};

struct StructPlan {
  std::vector<FieldPlan> fields;
  std::string key_store;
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
