#include "gateway/apidef/oas/operation.h"

#include <utility>

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Operation)

void Operation::extractURLRewriteTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                    std::string_view method) const {
  if (!URLRewrite) return;
  apidef::URLRewriteMeta meta;
  meta.Path = std::string(path);
  meta.Method = std::string(method);
  URLRewrite->ExtractTo(&meta);
  ep->URLRewrite.push_back(std::move(meta));
}

}  // namespace norq::gateway::apidef::oas
