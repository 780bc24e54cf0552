// RateLimit (the API-wide limit of the upstream section) and
// RateLimitEndpoint (one operation's limit): requests allowed per period.
//
// The classic limits are floating point; the extension keeps whole
// requests and whole seconds, so Fill truncates both toward zero and
// ExtractTo writes the period's whole seconds rounded down.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct APIDefinition;
struct RateLimitMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct RateLimit {
  bool Enabled = false;
  reflect::GoInt Rate = 0;
  ReadableDuration Per;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(RateLimit, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Rate, R"(bson:"rate" json:"rate")"), (Per, R"(bson:"per" json:"per")"));
NORQ_RECORD_EXTERN(RateLimit)

struct RateLimitEndpoint {
  bool Enabled = false;
  reflect::GoInt Rate = 0;
  ReadableDuration Per;

  // The entry's Path and Method are neither read nor written.
  void Fill(const apidef::RateLimitMeta& meta);
  void ExtractTo(apidef::RateLimitMeta* meta) const;
};
NORQ_RECORD(RateLimitEndpoint, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Rate, R"(bson:"rate" json:"rate")"), (Per, R"(bson:"per" json:"per")"));
NORQ_RECORD_EXTERN(RateLimitEndpoint)

}  // namespace norq::gateway::apidef::oas
