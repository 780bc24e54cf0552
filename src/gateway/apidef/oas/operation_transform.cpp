#include "gateway/apidef/oas/operation_transform.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TransformRequestMethod)
NORQ_RECORD_INSTANCE(TransformBody)

namespace {
constexpr std::string_view kBlobMode = "blob";
constexpr std::string_view kFileMode = "file";
}  // namespace

void TransformRequestMethod::Fill(const apidef::MethodTransformMeta& meta) {
  Enabled = !meta.Disabled;
  ToMethod = meta.ToMethod;
}

void TransformRequestMethod::ExtractTo(apidef::MethodTransformMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->ToMethod = ToMethod;
}

void TransformBody::Fill(const apidef::TemplateMeta& meta) {
  Enabled = !meta.Disabled;
  Format = meta.TemplateData.Input;
  if (meta.TemplateData.Mode == kBlobMode) {
    Body = meta.TemplateData.TemplateSource;
  } else {
    Path = meta.TemplateData.TemplateSource;
  }
}

void TransformBody::ExtractTo(apidef::TemplateMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->TemplateData.Input = Format;
  // The extension has no place for the session switch: templates see the
  // session unless the classic entry this one replaces said otherwise
  // (extractPathsAndOperations keeps that).
  meta->TemplateData.EnableSession = true;
  if (!Body.empty()) {
    meta->TemplateData.Mode = apidef::SourceMode(kBlobMode.data());
    meta->TemplateData.TemplateSource = Body;
  } else {
    meta->TemplateData.Mode = apidef::SourceMode(kFileMode.data());
    meta->TemplateData.TemplateSource = Path;
  }
}

}  // namespace norq::gateway::apidef::oas
