// DirectiveLocation: the places where a directive may stand, with their
// texts and document words, and DirectiveLocations, the set of them that a
// directive definition allows.
//
// Thread-safety: plain values; the word table is built before main and only
// read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/path.h"
#include "base/error.h"

namespace norq::ast {

enum DirectiveLocation : int64_t {
  DirectiveLocationUnknown = 0,
  ExecutableDirectiveLocationQuery,
  ExecutableDirectiveLocationMutation,
  ExecutableDirectiveLocationSubscription,
  ExecutableDirectiveLocationField,
  ExecutableDirectiveLocationFragmentDefinition,
  ExecutableDirectiveLocationFragmentSpread,
  ExecutableDirectiveLocationInlineFragment,
  ExecutableDirectiveLocationVariableDefinition,
  TypeSystemDirectiveLocationSchema,
  TypeSystemDirectiveLocationScalar,
  TypeSystemDirectiveLocationObject,
  TypeSystemDirectiveLocationFieldDefinition,
  TypeSystemDirectiveLocationArgumentDefinition,
  TypeSystemDirectiveLocationInterface,
  TypeSystemDirectiveLocationUnion,
  TypeSystemDirectiveLocationEnum,
  TypeSystemDirectiveLocationEnumValue,
  TypeSystemDirectiveLocationInputObject,
  TypeSystemDirectiveLocationInputFieldDefinition,
};

// "ExecutableDirectiveLocationField" and so on; "DirectiveLocation(20)".
std::string String(DirectiveLocation v);
// The word as written in a document ("FIELD"); empty for 0 and out of range.
ByteSlice LiteralBytes(DirectiveLocation v);
std::string_view LiteralString(DirectiveLocation v);

class DirectiveLocationIterable;

class DirectiveLocations {
 public:
  // The location must lie within 0 to 19.
  bool Get(DirectiveLocation location) const { return storage_[location]; }
  void Set(DirectiveLocation location) { storage_[location] = true; }
  void Unset(DirectiveLocation location) { storage_[location] = false; }
  // Sets the location named by an upper-case word such as "FIELD".
  base::Error SetFromRaw(ByteSlice word);
  DirectiveLocationIterable Iterable() const;

 private:
  std::array<bool, 20> storage_{};
};

// Yields the set locations from 1 to 19 in ascending order.
class DirectiveLocationIterable {
 public:
  explicit DirectiveLocationIterable(DirectiveLocations locations) : locations_(locations) {}
  bool Next();
  DirectiveLocation Value() const { return current_; }

 private:
  DirectiveLocations locations_;
  DirectiveLocation current_ = DirectiveLocationUnknown;
};

}  // namespace norq::ast
