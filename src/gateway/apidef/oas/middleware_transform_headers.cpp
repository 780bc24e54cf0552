/*
 * Converts header injection settings between the classic entry and the extension record, inverting
 * the Disabled flag each way.
 */
#include "gateway/apidef/oas/middleware_transform_headers.h"

#include <utility>

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TransformHeaders)

void TransformHeaders::Fill(const apidef::HeaderInjectionMeta& meta) {
  Enabled = !meta.Disabled;
  Remove = meta.DeleteHeaders;
  Add = NewHeaders(meta.AddHeaders);
  if (Add.empty()) Add.SetNil();
}

void TransformHeaders::ExtractTo(apidef::HeaderInjectionMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->DeleteHeaders = Remove;
  // Names repeated through AppendAddOp collapse here, since a map holds one value per name.
  meta->AddHeaders = Add.Map();
}

void TransformHeaders::AppendAddOp(std::string name, std::string value) {
  Add.Add(std::move(name), std::move(value));
}

}  // namespace norq::gateway::apidef::oas
