#include "dispatcher/group_binding.h"

#include "internal/storage/temporal/storage_manager.h"
#include "quobe/transport/protocol_handshake.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

// Where group bindings were kept before they moved out of the client
// identifiers' reach. A login announced as "group" + X writes its own
// client binding there, a bare organisation id, so a binding found there
// counts only in the "<org>:<group>" form of the caller's organisation;
// gateways bound that way keep their group until the binding expires.
constexpr char kEarlierGroupBindingPrefix[] = "group";

bool earlierGroupBinding(const std::string& client_id, const std::string& org_id,
                         std::string* binding) {
  std::string found;
  if (storage::RawKeyStore->GetKey(kEarlierGroupBindingPrefix + client_id, &found)) return false;
  const std::string head = org_id + ":";
  if (!found.starts_with(head) || found.find(':', head.size()) != std::string::npos) return false;
  *binding = std::move(found);
  return true;
}

}  // namespace

std::string groupBindingKey(const std::string& client_id) {
  return std::string(1, quobe::transport::kReservedMark) + "group" + client_id;
}

void bindGroup(const std::string& client_id, const std::string& binding, int64_t life) {
  storage::RawKeyStore->SetKey(groupBindingKey(client_id), binding, life);
}

bool boundGroup(const std::string& client_id, const std::string& org_id, std::string* binding) {
  if (!storage::RawKeyStore->GetKey(groupBindingKey(client_id), binding)) return true;
  return earlierGroupBinding(client_id, org_id, binding);
}

}  // namespace norq::dispatcher
