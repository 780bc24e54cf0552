#include "dispatcher/key_namespaces.h"

#include "encoding/json/document.h"
#include "encoding/json/fields.h"
#include "node/handler.h"
#include "ownership/handler.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

constexpr std::string_view kBridgeNamespaces[] = {
    storage::kRawKeyPrefix,      ownership::kOwnershipKeyPrefix,
    storage::kSessionPrefix,     storage::kAnalyticsPrefix,
    storage::kBackedCachePrefix, node::kNodeKeyPrefix,
    node::kNodeOrgPrefix,        node::kNodesIndex,
};

constexpr std::string_view kOrgIDMember = "org_id";

}  // namespace

bool internalKey(std::string_view key) {
  for (std::string_view ns : kBridgeNamespaces) {
    if (key.starts_with(ns)) return true;
  }
  return false;
}

bool otherOrgRecord(std::string_view value, std::string_view org_id) {
  const size_t start = value.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || value[start] != '{') return false;
  encoding::json::Document doc;
  if (encoding::json::Document::Parse(value, &doc)) return false;
  for (const auto& [name, member] : doc.Members()) {
    if (!encoding::json::EqualFoldKey(name, kOrgIDMember)) continue;
    if (member.type() != encoding::json::Document::Type::kString || member.Text() != org_id) {
      return true;
    }
  }
  return false;
}

}  // namespace norq::dispatcher
