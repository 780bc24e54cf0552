// Origin and Location: where an object of an OpenAPI document stood in its
// source text, and the package switch that asks the readers for them.
//
// Origins are read from the member "__origin__" and never written. The YAML
// reading adds that member only when IncludeOrigin is set, which nothing in
// this service does.
//
// Thread-safety: plain values. IncludeOrigin is set once before any
// document is read, if at all.
#pragma once

#include <map>
#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::openapi3 {

// A source position.
struct Location {
  reflect::GoInt Line = 0;
  reflect::GoInt Column = 0;
};
NORQ_RECORD(Location, "openapi3", (Line, R"(json:"line,omitempty")"),
            (Column, R"(json:"column,omitempty")"));

// The position of an object's own key and of each of its members.
struct Origin {
  reflect::Ptr<Location> Key;
  reflect::Map<std::string, Location> Fields;
};
NORQ_RECORD(Origin, "openapi3", (Key, R"(json:"key,omitempty")"),
            (Fields, R"(json:"fields,omitempty")"));

// The members of an object beside its fixed keys, as generic JSON values
// (numbers as 64-bit floats). Nil when the object had none.
using Extensions = reflect::Map<std::string, reflect::Dynamic>;

// Whether readers look for origins; false unless a caller sets it.
extern bool IncludeOrigin;

// The member that carries an object's origin.
inline constexpr std::string_view kOriginKey = "__origin__";

}  // namespace norq::openapi3
