// The settings of one Redis connection: addresses, credentials, pool and
// time-outs, the client's retry settings and its TLS settings.
//
// The storage manager fills these in code; the serialised keys of the
// configuration are noted beside each field.
//
// Thread-safety: plain values, read during construction only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/duration.h"

namespace norq::temporal::model {

struct RedisOptions {
  std::string Username;                      // "username"
  std::string Password;                      // "password"
  std::string Host;                          // "host"
  int64_t Port = 0;                          // "port"; 0: none
  int64_t Timeout = 0;                       // "timeout", seconds; 0: 5 seconds
  std::map<std::string, std::string> Hosts;  // "hosts": host to port
  std::vector<std::string> Addrs;            // "addrs": "host:port"
  std::string MasterName;                    // "master_name": selects sentinel mode
  std::string SentinelPassword;              // "sentinel_password"
  int64_t Database = 0;                      // "database"
  int64_t MaxActive = 0;                     // "optimisation_max_active"; below 1: 500
  bool EnableCluster = false;                // "enable_cluster"
};

struct RetryOptions {
  int64_t MaxRetries = 0;
  base::Duration MinRetryBackoff;
  base::Duration MaxRetryBackoff;
};

struct TLS {
  bool Enable = false;              // "enable"
  bool InsecureSkipVerify = false;  // "insecure_skip_verify"
  std::string CAFile;               // "ca_file"
  std::string CertFile;             // "cert_file"
  std::string KeyFile;              // "key_file"
  std::string MaxVersion;           // "max_version"; empty: "1.3"
  std::string MinVersion;           // "min_version"; empty: "1.2"
};

}  // namespace norq::temporal::model
