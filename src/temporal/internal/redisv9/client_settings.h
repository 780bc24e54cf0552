// What the Redis client receives from a connection's options, and which
// client kind they select.
//
// Thread-safety: pure functions over the options.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "redis/options.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/model/option.h"

namespace norq::temporal::internal::redisv9 {

enum class ClientKind { kSingle, kSentinel, kCluster };

inline constexpr std::string_view kDefaultAddr = "127.0.0.1:6379";
inline constexpr int64_t kDefaultTimeoutSeconds = 5;
inline constexpr int kDefaultPoolSize = 500;
// Idle connections live this many time-outs (20 minutes by default).
inline constexpr int64_t kIdleTimeouts = 240;

struct ClientSettings {
  ClientKind kind = ClientKind::kSingle;
  std::vector<std::string> addrs;
  std::string master_name;
  std::string sentinel_password;
  // Connection settings; addr is left for NewClient to fill per kind.
  redis::Options options;
};

// Fails with InvalidOptionsType without RedisConfig; TLS errors are returned
// as they are.
base::Error BuildClientSettings(const model::BaseConfig& config, ClientSettings* out);

// The client the settings describe; it connects on first use.
ClientHandle NewClient(const ClientSettings& settings);

}  // namespace norq::temporal::internal::redisv9
