/*
 * Guards the host list with a reader/writer lock: reads hand out copies taken under the shared
 * lock, and writes swap in a list prepared beforehand. A caller's copy therefore stays unchanged
 * when Set runs later. Len and GetIndex lock separately, so an index taken from Len may be out of
 * range by the next call.
 */
#include "gateway/apidef/proxy.h"

#include <mutex>

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(HostList)
NORQ_RECORD_INSTANCE(ServiceDiscoveryConfiguration)
NORQ_RECORD_INSTANCE(ProxyTransport)
NORQ_RECORD_INSTANCE(ProxyConfig)

HostList::HostList(const HostList& other) : hosts(other.All()) {}

HostList& HostList::operator=(const HostList& other) {
  if (this == &other) return *this;
  // Copy under the other list's lock, released before mu_ is taken: a = b racing b = a never holds
  // both locks and cannot deadlock.
  reflect::Slice<std::string> copy = other.All();
  std::unique_lock lock(mu_);
  hosts = std::move(copy);
  return *this;
}

void HostList::Set(reflect::Slice<std::string> new_hosts) {
  std::unique_lock lock(mu_);
  hosts = std::move(new_hosts);
}

reflect::Slice<std::string> HostList::All() const {
  std::shared_lock lock(mu_);
  return hosts;
}

int64_t HostList::Len() const {
  std::shared_lock lock(mu_);
  return int64_t(hosts.size());
}

std::pair<std::string, base::Error> HostList::GetIndex(int64_t i) const {
  if (i < 0) return {"", base::New("index must be positive int")};
  std::shared_lock lock(mu_);
  // The cast is sound only because negatives were refused above.
  if (size_t(i) >= hosts.size()) return {"", base::New("index out of range")};
  return {hosts[size_t(i)], {}};
}

}  // namespace norq::gateway::apidef
