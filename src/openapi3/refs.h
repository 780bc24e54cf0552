// The nine reference wrappers, one per kind of object that a document may
// reference, each naming the components collection that holds its kind.
//
// Their descriptions are built in refs.cpp, where every value type is
// complete.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "openapi3/ref.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

class Callback;
struct Example;
struct Header;
struct Link;
struct Parameter;
struct RequestBody;
struct Response;
struct Schema;
struct SecurityScheme;

// JSONLookup: "$ref" gives the reference text, an extension key its
// value, and any other token is a step into the value (through the value's
// own lookup where it has one, else by its fields' JSON keys); an absent
// value fails.
#define NORQ_OPENAPI3_REF(Name, V, collection)                                     \
  struct Name : ValueRef<V> {                                                      \
    std::string_view CollectionName() const override { return collection; }        \
    base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const; \
  };                                                                               \
  NORQ_RECORD(Name, "openapi3");                                                   \
  NORQ_RECORD_EXTERN(Name)

NORQ_OPENAPI3_REF(CallbackRef, Callback, "callbacks");
NORQ_OPENAPI3_REF(ExampleRef, Example, "examples");
NORQ_OPENAPI3_REF(HeaderRef, Header, "headers");
NORQ_OPENAPI3_REF(LinkRef, Link, "links");
NORQ_OPENAPI3_REF(ParameterRef, Parameter, "parameters");
NORQ_OPENAPI3_REF(RequestBodyRef, RequestBody, "requestBodies");
NORQ_OPENAPI3_REF(ResponseRef, Response, "responses");
NORQ_OPENAPI3_REF(SchemaRef, Schema, "schemas");
NORQ_OPENAPI3_REF(SecuritySchemeRef, SecurityScheme, "securitySchemes");

#undef NORQ_OPENAPI3_REF

}  // namespace norq::openapi3
