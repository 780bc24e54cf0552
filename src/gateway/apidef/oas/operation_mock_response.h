// MockResponse: an answer the gateway gives for an operation without
// calling the upstream, either fixed (code, body, headers) or taken from
// the document's examples (FromOASExamples).
//
// The classic entry holds its headers as a map; the extension lists them
// sorted by their canonical names, so a definition converts the same way
// every time.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "gateway/apidef/oas/header.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct MockResponseMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct FromOASExamples {
  bool Enabled = false;
  reflect::GoInt Code = 0;
  std::string ContentType;
  std::string ExampleName;
};
NORQ_RECORD(FromOASExamples, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Code, R"(bson:"code,omitempty" json:"code,omitempty")"),
            (ContentType, R"(bson:"contentType,omitempty" json:"contentType,omitempty")"),
            (ExampleName, R"(bson:"exampleName,omitempty" json:"exampleName,omitempty")"));
NORQ_RECORD_EXTERN(FromOASExamples)

struct MockResponse {
  bool Enabled = false;
  reflect::GoInt Code = 0;
  std::string Body;
  oas::Headers Headers;
  reflect::Ptr<oas::FromOASExamples> FromOASExamples;

  // FromOASExamples is not touched; the entry's path, method and case
  // switch are not read.
  void Fill(const apidef::MockResponseMeta& meta);
  // Headers become a map (a later header of a name wins), absent when
  // there are none; path, method and case switch are not touched.
  void ExtractTo(apidef::MockResponseMeta* meta) const;
  // Answers from the document's examples when enabled; any earlier
  // FromOASExamples is replaced.
  void Import(bool enabled);
};
NORQ_RECORD(MockResponse, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Code, R"(bson:"code,omitempty" json:"code,omitempty")"),
            (Body, R"(bson:"body,omitempty" json:"body,omitempty")"),
            (Headers, R"(bson:"headers,omitempty" json:"headers,omitempty")"),
            (FromOASExamples,
             R"(bson:"fromOASExamples,omitempty" json:"fromOASExamples,omitempty")"));
NORQ_RECORD_EXTERN(MockResponse)

}  // namespace norq::gateway::apidef::oas
