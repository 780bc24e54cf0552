// The two XML forms of the template function "xmlMarshal".
//
// MarshalRecordXML writes a value as Go's encoding/xml MarshalIndent does
// with no prefix and an indent of two spaces: a record is an element named
// after its type, each exported field an element named after the field
// (or its `xml` tag's name; "-" leaves it out, "omitempty" leaves out an
// empty value), lists repeat their field's element, nil pointers and
// interfaces are left out, times are RFC 3339 text, and text is escaped as
// Go escapes it. A map cannot be written this way: Go's error "xml:
// unsupported type: <type>". The tag options for attributes, character
// data, inner XML and comments are not supported: no record of this system
// carries them.
//
// MarshalMapXML writes a generic map (map[string]interface {}) as the
// map-to-XML encoder does with the escaping of XML's special characters on:
// a map of one key is that key's element, a map of several is wrapped in
// <doc>; keys in sorted order; nested maps nest, lists repeat their key's
// element, nil is an empty element <key/>, other values their %v text with
// &, <, >, " and ' escaped; no indentation.
//
// Thread-safety: reentrant; values are only read.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

base::Error MarshalRecordXML(const reflect::Dynamic& v, std::string* out);
base::Error MarshalMapXML(const reflect::Dynamic::Object& m, std::string* out);

}  // namespace norq::gateway::apidef
