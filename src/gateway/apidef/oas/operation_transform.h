// Per-operation request rewrites: the method a request is forwarded with
// (TransformRequestMethod) and the body template applied to a request or
// response (TransformBody).
//
// A body template is inline text ("body") or a file ("path"); the classic
// form tells them apart by its mode, "blob" for inline text.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "gateway/apidef/endpoints.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct TransformRequestMethod {
  bool Enabled = false;
  std::string ToMethod;

  void Fill(const apidef::MethodTransformMeta& meta);
  void ExtractTo(apidef::MethodTransformMeta* meta) const;
};
NORQ_RECORD(TransformRequestMethod, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (ToMethod, R"(bson:"toMethod" json:"toMethod")"));
NORQ_RECORD_EXTERN(TransformRequestMethod)

struct TransformBody {
  bool Enabled = false;
  apidef::RequestInputType Format;
  std::string Path;
  std::string Body;

  // Sets Body for a "blob" template and Path for any other mode; the other
  // of the two is left as it is.
  void Fill(const apidef::TemplateMeta& meta);
  // An inline body wins over a path. The template's EnableSession has no
  // counterpart in the extension and keeps the value the entry holds.
  void ExtractTo(apidef::TemplateMeta* meta) const;
};
NORQ_RECORD(TransformBody, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Format, R"(bson:"format" json:"format")"),
            (Path, R"(bson:"path,omitempty" json:"path,omitempty")"),
            (Body, R"(bson:"body,omitempty" json:"body,omitempty")"));
NORQ_RECORD_EXTERN(TransformBody)

}  // namespace norq::gateway::apidef::oas
