#include "temporal/internal/helper/addrs.h"

namespace norq::temporal::internal::helper {

std::vector<std::string> GetRedisAddrs(const model::RedisOptions& opts) {
  if (!opts.Addrs.empty()) return opts.Addrs;
  std::vector<std::string> out;
  for (const auto& [host, port] : opts.Hosts) out.push_back(host + ":" + port);
  if (!out.empty()) return out;
  if (opts.Port != 0) out.push_back(opts.Host + ":" + std::to_string(opts.Port));
  return out;
}

}  // namespace norq::temporal::internal::helper
