/*
 * Translates directive locations between their numeric values, their texts and the words of
 * GraphQL documents, and walks a set of them. Two arrays indexed by the enum value give text and
 * word; a map built from the word array goes the other way and serves SetFromRaw. An iterator
 * works on its own copy of the set, so later changes to the set do not reach it.
 */
#include "ast/directive_location.h"

#include <unordered_map>

#include "ast/literals.h"

namespace norq::ast {
namespace {

// Indexed by enum value, so the order must match DirectiveLocation. A new location needs an entry
// here and in kWords, and the bound of 20 in this code and in the set's storage has to grow with
// them.
constexpr std::array<std::string_view, 20> kTexts = {
    "DirectiveLocationUnknown",
    "ExecutableDirectiveLocationQuery",
    "ExecutableDirectiveLocationMutation",
    "ExecutableDirectiveLocationSubscription",
    "ExecutableDirectiveLocationField",
    "ExecutableDirectiveLocationFragmentDefinition",
    "ExecutableDirectiveLocationFragmentSpread",
    "ExecutableDirectiveLocationInlineFragment",
    "ExecutableDirectiveLocationVariableDefinition",
    "TypeSystemDirectiveLocationSchema",
    "TypeSystemDirectiveLocationScalar",
    "TypeSystemDirectiveLocationObject",
    "TypeSystemDirectiveLocationFieldDefinition",
    "TypeSystemDirectiveLocationArgumentDefinition",
    "TypeSystemDirectiveLocationInterface",
    "TypeSystemDirectiveLocationUnion",
    "TypeSystemDirectiveLocationEnum",
    "TypeSystemDirectiveLocationEnumValue",
    "TypeSystemDirectiveLocationInputObject",
    "TypeSystemDirectiveLocationInputFieldDefinition"};

// Same order as kTexts; slot 0 is empty because the unknown location has no word.
constexpr std::array<std::string_view, 20> kWords = {"",
                                                     literal::LocationQuery,
                                                     literal::LocationMutation,
                                                     literal::LocationSubscription,
                                                     literal::LocationField,
                                                     literal::LocationFragmentDefinition,
                                                     literal::LocationFragmentSpread,
                                                     literal::LocationInlineFragment,
                                                     literal::LocationVariableDefinition,
                                                     literal::LocationSchema,
                                                     literal::LocationScalar,
                                                     literal::LocationObject,
                                                     literal::LocationFieldDefinition,
                                                     literal::LocationArgumentDefinition,
                                                     literal::LocationInterface,
                                                     literal::LocationUnion,
                                                     literal::LocationEnum,
                                                     literal::LocationEnumValue,
                                                     literal::LocationInputObject,
                                                     literal::LocationInputFieldDefinition};

const std::unordered_map<std::string_view, DirectiveLocation>& Locations() {
  // The map is allocated once and never freed, so it stays usable while other static objects are
  // being destroyed. Its keys are views of the literals in kWords.
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, DirectiveLocation>(19);
    // Starts at 1 to keep the empty word of slot 0 out of the map, which makes SetFromRaw reject
    // an empty word.
    for (int64_t i = 1; i < 20; i++) t->emplace(kWords[i], static_cast<DirectiveLocation>(i));
    return t;
  }();
  return *table;
}

// Built before main, so the table is never filled while another thread reads it.
[[maybe_unused]] const auto& kLocationsAtStart = Locations();

}  // namespace

std::string String(DirectiveLocation v) {
  // A cast can produce a value outside the enum, so the range is checked before indexing.
  if (v >= 0 && v < 20) return std::string(kTexts[v]);
  return "DirectiveLocation(" + std::to_string(static_cast<int64_t>(v)) + ")";
}

ByteSlice LiteralBytes(DirectiveLocation v) {
  if (v >= 1 && v < 20) return kWords[v];
  return {};
}

std::string_view LiteralString(DirectiveLocation v) { return LiteralBytes(v); }

base::Error DirectiveLocations::SetFromRaw(ByteSlice word) {
  // The match is exact and case-sensitive. On failure the set stays as it was, with the locations
  // of earlier calls still in it.
  auto it = Locations().find(word);
  if (it == Locations().end()) {
    return base::New("invalid directive location: " + std::string(word));
  }
  Set(it->second);
  return {};
}

DirectiveLocationIterable DirectiveLocations::Iterable() const {
  return DirectiveLocationIterable(*this);
}

bool DirectiveLocationIterable::Next() {
  // Resumes after the current location, so location 0 is not yielded even when it is set. Once
  // nothing is left, current_ keeps its last value and further calls return false again.
  for (int64_t i = current_ + 1; i < 20; i++) {
    if (locations_.Get(static_cast<DirectiveLocation>(i))) {
      current_ = static_cast<DirectiveLocation>(i);
      return true;
    }
  }
  return false;
}

}  // namespace norq::ast
