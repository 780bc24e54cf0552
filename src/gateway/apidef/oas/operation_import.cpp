// The import's per-operation defaults: every operation of a plain document
// gets the allow list, request validation and mock response settings the
// caller asked for, where it has something to apply them to; settings of
// operations the document no longer has are dropped.
#include <array>
#include <string_view>
#include <vector>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

namespace {

constexpr std::array<std::string_view, 9> allowedMethods = {
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE"};

}  // namespace

void OAS::ImportMiddlewares(const VorlExtensionConfigParams& params) {
  auto ext = GetVorlExtension();
  if (!ext) {
    ext = reflect::Ptr<XVorlAPIGateway>::Make();
    SetVorlExtension(ext);
  }
  if (!ext->Middleware) ext->Middleware.Allocate();

  VorlExtensionConfigParams settings = params;
  std::vector<std::string> ids;
  if (Paths) {
    for (const auto& [path, item] : Paths->Map()) {
      if (!item) continue;
      for (std::string_view method : allowedMethods) {
        auto doc_op = item->GetOperation(method);
        if (!doc_op) continue;
        settings.pathItemHasParameters = !item->Parameters.empty();
        auto op = getVorlOperation(method, path);
        op->Import(*doc_op, settings);
        ids.push_back(getOperationID(path, method));
        deleteVorlOperationIfEmpty(*op, method, path);
      }
    }
  }
  removeObsoleteOperations(ids);
  if (shouldOmit(ext->Middleware)) ext->Middleware.reset();
}

}  // namespace norq::gateway::apidef::oas
