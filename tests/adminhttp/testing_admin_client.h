// The tests' HTTP client for the administrative server (libcurl), the
// configuration they start vorl-norq with, and a wait for the server to
// answer.
//
// Thread-safety: each call uses its own curl handle; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norq::adminhttp_test {

struct Answer {
  long status = 0;  // 0: no answer (connection failed)
  std::string body;
  std::string content_type;
};

struct Call {
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"
  bool tls = false;
  long timeout_seconds = 10;
};

// http(s)://127.0.0.1:<port><target>.
Answer Get(uint16_t port, const std::string& target, const Call& call = {});

// Waits up to 15 seconds for "/health" to answer.
bool WaitForServer(uint16_t port, bool tls = false);

// The configuration file text: RPC on rpc_port, HTTP on http_port, Redis
// at redis_addr (its database redis_db), the in-memory master store, and
// extra members (a JSON member list without braces, may be empty).
std::string AdminConfig(uint16_t rpc_port, uint16_t http_port, const std::string& redis_addr,
                        const std::string& extra = "", int redis_db = 0);

// NORQ_TEST_REDIS_ADDR, or "" when unset.
std::string TestRedis();

}  // namespace norq::adminhttp_test
