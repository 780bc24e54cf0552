// RequestSizeLimit: the largest request body one operation accepts.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct RequestSizeMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct RequestSizeLimit {
  bool Enabled = false;
  int64_t Value = 0;

  void Fill(const apidef::RequestSizeMeta& meta);
  void ExtractTo(apidef::RequestSizeMeta* meta) const;
};
NORQ_RECORD(RequestSizeLimit, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Value, R"(bson:"value" json:"value")"));
NORQ_RECORD_EXTERN(RequestSizeLimit)

}  // namespace norq::gateway::apidef::oas
