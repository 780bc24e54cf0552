// The compiled form of schemas, shared by the compiler that builds it and
// the evaluator that walks it. Internal to this module.
//
// A Graph owns every document, resource and node of one Compiler; nodes
// point at each other freely (references make cycles) and never move
// (they live in deques). Once compiled, nodes are read-only.
//
// Thread-safety: see compiler.h; a Graph is only changed while compiling.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "openapi3/jsonschema/decimal.h"
#include "openapi3/jsonschema/ecma_regexp.h"
#include "openapi3/jsonschema/small_decimal.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::jsonschema::internal {

struct Node;

// The vocabularies whose keywords a resource's meta-schema enables.
enum Vocabulary : uint8_t {
  kApplicator = 1 << 0,
  kUnevaluated = 1 << 1,
  kValidation = 1 << 2,
  kAllVocabularies = kApplicator | kUnevaluated | kValidation,
};

struct Document {
  std::string uri;
  reflect::Dynamic root;
  bool indexed = false;
};

// A schema resource: a document root or a subschema with its own $id.
struct Resource {
  std::string uri;
  Document* doc = nullptr;
  // JSON pointer of the resource's root within doc.
  std::string pointer;
  const Resource* parent = nullptr;
  // Vocabulary bits; computed when a node of the resource compiles.
  std::optional<uint8_t> vocabularies;
  // $dynamicAnchor names to the JSON pointers (within doc) declaring them,
  // and, once compiled, to their nodes.
  std::map<std::string, std::string, std::less<>> dynamic_anchors;
  std::map<std::string, const Node*, std::less<>> dynamic_nodes;
};

// Type bits for "type".
enum TypeBit : uint8_t {
  kNullType = 1 << 0,
  kBooleanType = 1 << 1,
  kObjectType = 1 << 2,
  kArrayType = 1 << 3,
  kNumberType = 1 << 4,
  kIntegerType = 1 << 5,
  kStringType = 1 << 6,
};

// Which groups of keywords a node has, so that evaluation skips the rest.
enum KeywordGroup : uint8_t {
  kNumberKeywords = 1 << 0,
  kStringKeywords = 1 << 1,
  kArrayKeywords = 1 << 2,
  kObjectKeywords = 1 << 3,
  kInPlaceKeywords = 1 << 4,
};

// The numeric bounds of a node in their quick form, when every one of
// them has it.
struct SmallBounds {
  std::optional<SmallDecimal> multiple_of, maximum, exclusive_maximum, minimum, exclusive_minimum;

  // True when v passes every bound; false when it fails one or the quick
  // form cannot tell (the exact path then decides and explains).
  bool Holds(const SmallDecimal& v) const {
    if (multiple_of) {
      std::optional<bool> m = v.IsMultipleOf(*multiple_of);
      if (!m || !*m) return false;
    }
    return (!maximum || SmallDecimal::Compare(v, *maximum) <= 0) &&
           (!exclusive_maximum || SmallDecimal::Compare(v, *exclusive_maximum) < 0) &&
           (!minimum || SmallDecimal::Compare(v, *minimum) >= 0) &&
           (!exclusive_minimum || SmallDecimal::Compare(v, *exclusive_minimum) > 0);
  }
};

struct PatternSchema {
  std::string source;
  std::shared_ptr<const EcmaRegexp> re;
  const Node* schema = nullptr;
};

struct Node {
  // Absolute keyword location of this schema ("uri#/json/pointer").
  std::string location;
  const Resource* resource = nullptr;
  // Whether this node is its resource's root (entering it extends the
  // dynamic scope).
  bool resource_root = false;

  bool is_bool = false;
  bool bool_value = true;

  // Core.
  const Node* ref = nullptr;
  const Node* dynamic_ref = nullptr;
  // Set when the $dynamicRef target is bookended by a $dynamicAnchor of
  // this name, which makes the reference dynamic.
  std::string dynamic_anchor;

  // Applicators.
  std::vector<const Node*> all_of, any_of, one_of;
  const Node* not_ = nullptr;
  const Node* if_ = nullptr;
  const Node* then_ = nullptr;
  const Node* else_ = nullptr;
  std::vector<std::pair<std::string, const Node*>> dependent_schemas;
  std::vector<const Node*> prefix_items;
  const Node* items = nullptr;
  const Node* contains = nullptr;
  // Sorted by name, for a merge with the value's sorted keys.
  std::vector<std::pair<std::string, const Node*>> properties;
  std::vector<PatternSchema> pattern_properties;
  const Node* additional_properties = nullptr;
  const Node* property_names = nullptr;
  const Node* unevaluated_items = nullptr;
  const Node* unevaluated_properties = nullptr;

  // Validation.
  uint8_t types = 0;
  bool has_const = false;
  reflect::Dynamic const_value;
  bool has_enum = false;
  std::vector<reflect::Dynamic> enum_values;
  // The text members of enum_values, for the quick test of a text.
  std::vector<std::string> enum_strings;
  std::optional<Decimal> multiple_of, maximum, exclusive_maximum, minimum, exclusive_minimum;
  std::optional<uint64_t> max_length, min_length, max_items, min_items, max_contains, min_contains,
      max_properties, min_properties;
  std::optional<SmallBounds> small_bounds;
  std::shared_ptr<const EcmaRegexp> pattern;
  std::string pattern_source;
  bool unique_items = false;
  // Sorted, without repeats.
  std::vector<std::string> required;
  std::vector<std::pair<std::string, std::vector<std::string>>> dependent_required;

  // Whether the node (or anything it applies in place) reads annotations:
  // true for nodes with unevaluatedItems or unevaluatedProperties.
  bool needs_annotations = false;
  uint8_t groups = 0;
  // Only assertions: no applicator, no annotations read, not a boolean.
  bool leaf = false;
};

struct Graph {
  std::deque<Document> documents;
  std::deque<Resource> resources;
  std::deque<Node> nodes;
};

}  // namespace norq::openapi3::jsonschema::internal
