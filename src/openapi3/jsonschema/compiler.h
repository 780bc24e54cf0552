// Compiler and Schema: the JSON Schema 2020-12 validator.
//
// A Compiler holds resources (absolute URIs with decoded JSON documents)
// and compiles the schema at a URI once into a Schema, resolving $ref and
// $dynamicRef within and across the resources and the built-in 2020-12
// meta-schemas. Nothing is ever fetched: a reference that neither a
// resource nor a built-in meta-schema satisfies fails compilation.
// "format" and the content keywords are annotations, never assertions;
// "pattern" is an ECMA-262 expression run on RE2 (see ecma_regexp.h).
//
// Schema::Validate answers nil or an error whose root is a
// ValidationError tree (validation_error.h). Evaluation is bounded: a
// schema that reaches itself again without moving into the value, or a
// nesting deeper than the thread's stack allows, fails the validation with
// an error instead of recursing on.
//
// Thread-safety: a Compiler is used by one thread at a time. A Schema is
// immutable: any number of threads may validate with it at once, as long
// as its Compiler is not compiling at the same time; it keeps what it
// needs alive after the Compiler is gone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::jsonschema {

namespace internal {
struct Graph;
struct Node;
}  // namespace internal

// The meta-schema URI of JSON Schema 2020-12.
inline constexpr std::string_view kDraft2020_12URI = "https://json-schema.org/draft/2020-12/schema";

enum class Draft { k2020_12 };

class Schema {
 public:
  Schema(std::shared_ptr<const internal::Graph> graph, const internal::Node* root);

  // Validates value; nil, or an error holding the ValidationError tree.
  base::Error Validate(const reflect::Dynamic& value) const;

  // The absolute URI the schema was compiled from.
  const std::string& Location() const;

 private:
  std::shared_ptr<const internal::Graph> graph_;
  const internal::Node* root_;
};

class Compiler {
 public:
  Compiler();
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // The dialect of schemas without "$schema". Only 2020-12 is known, which
  // is also the default.
  void SetDefaultDraft(Draft draft);

  // Adds document under the absolute URI uri (a fragment is not allowed).
  // The document is indexed when a reference or Compile first needs it.
  base::Error AddResource(std::string_view uri, reflect::Dynamic document);

  // Compiles the schema at uri (a resource URI, optionally with a JSON
  // pointer or anchor fragment).
  base::Error Compile(std::string_view uri, std::shared_ptr<const Schema>* out);

 private:
  struct State;
  std::shared_ptr<internal::Graph> graph_;
  std::unique_ptr<State> state_;
};

}  // namespace norq::openapi3::jsonschema
