// TransformHeaders: headers to add and remove, for the whole API (global
// middleware) or for one operation.
//
// The classic form keeps the headers to add as a map; the extension keeps
// a list sorted by name, so a definition converts the same way every time.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>

#include "gateway/apidef/oas/header.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct HeaderInjectionMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct TransformHeaders {
  bool Enabled = false;
  reflect::Slice<std::string> Remove;
  Headers Add;

  // The entry's Path, Method and ActOnResponse are not read.
  void Fill(const apidef::HeaderInjectionMeta& meta);
  // Writes Disabled, DeleteHeaders and AddHeaders (a map, present even
  // when empty); Path, Method and ActOnResponse are not touched.
  void ExtractTo(apidef::HeaderInjectionMeta* meta) const;
  // Appends one header to add, without checking for an existing name.
  void AppendAddOp(std::string name, std::string value);
};
NORQ_RECORD(TransformHeaders, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Remove, R"(bson:"remove,omitempty" json:"remove,omitempty")"),
            (Add, R"(bson:"add,omitempty" json:"add,omitempty")"));
NORQ_RECORD_EXTERN(TransformHeaders)

}  // namespace norq::gateway::apidef::oas
