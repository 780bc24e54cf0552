/*
 * Moves a scripted endpoint's settings between its classic entry and the operation, and writes the
 * JSON by hand because the function name may sit in either of two fields.
 */
#include "gateway/apidef/oas/operation_virtual_endpoint.h"

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/json_object.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(VirtualEndpoint)

namespace {
constexpr char kBlobSource[] = "blob";
constexpr char kFileSource[] = "file";
}  // namespace

void VirtualEndpoint::Fill(const apidef::VirtualMeta& meta) {
  Enabled = !meta.Disabled;
  FunctionName = meta.ResponseFunctionName;
  // Without this, a receiver filled a second time would still carry its old Name next to the new
  // FunctionName.
  Name.clear();
  RequireSession = meta.UseSession;
  ProxyOnError = meta.ProxyOnError;
  if (meta.FunctionSourceType == kBlobSource) {
    Body = meta.FunctionSourceURI;
  } else {
    Path = meta.FunctionSourceURI;
  }
}

void VirtualEndpoint::ExtractTo(apidef::VirtualMeta* meta) {
  meta->Disabled = !Enabled;
  if (!FunctionName.empty()) {
    meta->ResponseFunctionName = FunctionName;
    Name.clear();
  } else {
    meta->ResponseFunctionName = Name;
  }
  meta->UseSession = RequireSession;
  meta->ProxyOnError = ProxyOnError;
  // With Body and Path both empty the entry still gets the "file" type, with an empty URI.
  if (!Body.empty()) {
    meta->FunctionSourceType = apidef::SourceMode(kBlobSource);
    meta->FunctionSourceURI = Body;
  } else {
    meta->FunctionSourceType = apidef::SourceMode(kFileSource);
    meta->FunctionSourceURI = Path;
  }
}

base::Error VirtualEndpoint::MarshalJSON(std::string* out) const {
  const bool renamed = FunctionName.empty() && !Name.empty();
  JSONObject o;
  o.Put("enabled", Enabled);
  // Name "a" alone is written once, as functionName "a"; Name "a" with FunctionName "b" writes
  // both members.
  if (!renamed && !Name.empty()) o.Put("name", Name);
  o.Put("functionName", renamed ? Name : FunctionName);
  if (!Path.empty()) o.Put("path", Path);
  if (!Body.empty()) o.Put("body", Body);
  if (ProxyOnError) o.Put("proxyOnError", ProxyOnError);
  if (RequireSession) o.Put("requireSession", RequireSession);
  return o.Finish(out);
}

}  // namespace norq::gateway::apidef::oas
