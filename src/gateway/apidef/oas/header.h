// Header and Headers: a list of header name/value pairs in the gateway
// extension, shared by event handlers, header transforms and mock
// responses. The list keeps its order; NewHeaders sorts by name so that a
// classic header map converts the same way every time.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct Header {
  std::string Name;
  std::string Value;
};
NORQ_RECORD(Header, "oas", (Name, R"(bson:"name" json:"name")"),
            (Value, R"(bson:"value" json:"value")"));
NORQ_RECORD_EXTERN(Header)

struct Headers : reflect::Slice<Header> {
  using reflect::Slice<Header>::Slice;

  // Name to value; a later header of the same name wins. Never nil.
  reflect::Map<std::string, std::string> Map() const;
  void Add(std::string name, std::string value);
};
NORQ_NAMED(Headers, "oas", "Headers");

// One header per entry of m, sorted by name in ascending byte order; an
// empty (not nil) list for an absent or empty map.
Headers NewHeaders(const reflect::Map<std::string, std::string>& m);

}  // namespace norq::gateway::apidef::oas
