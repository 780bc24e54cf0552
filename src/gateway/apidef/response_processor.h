// One response processor of a definition (list "response_processors"):
// its name and free-form options.
//
// Thread-safety: a plain value, written before it is shared.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

struct ResponseProcessor {
  std::string Name;
  reflect::Dynamic Options;
};
NORQ_RECORD(ResponseProcessor, "apidef", (Name, R"(bson:"name" json:"name")"),
            (Options, R"(bson:"options" json:"options")"));
NORQ_RECORD_EXTERN(ResponseProcessor)

}  // namespace norq::gateway::apidef
