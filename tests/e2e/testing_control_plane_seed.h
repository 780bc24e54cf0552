// ControlPlaneSeed: what a control plane writes before gateways log in,
// for the end-to-end tests of the function table: organisations, API
// definitions, policies and identity providers in a MongoDB database of
// the test's own (through libmongoc), and sessions, certificates and
// backlog sets in the test Redis (through redis-cli). The database is
// dropped when the object goes; Redis keys carry the test's unique names.
//
// Thread-safety: one test thread owns each object.
#pragma once

#include <string>
#include <vector>

namespace norq::e2e {

// The environment variable's value, "" when it is unset.
std::string Env(const char* name);
// A MongoDB object identifier unique to this process: the four hex digits
// of tag (one per test file, so files running side by side differ), the
// process id and n. Redis sets named after it are the process's own.
std::string ProcessObjectID(const char* tag, int n);

class ControlPlaneSeed {
 public:
  // mongo_url: a mongodb:// address without a database; redis_addr
  // "host:port".
  ControlPlaneSeed(const std::string& mongo_url, const std::string& redis_addr,
                   const std::string& database);
  ~ControlPlaneSeed();
  ControlPlaneSeed(const ControlPlaneSeed&) = delete;
  ControlPlaneSeed& operator=(const ControlPlaneSeed&) = delete;

  // The connection string of the seeded database.
  std::string ConnectionString() const;
  // Inserts one extended-JSON document; false on failure.
  bool Insert(const std::string& collection, const std::string& json);
  // Runs one Redis command; its reply as redis-cli prints it.
  std::string Redis(const std::vector<std::string>& args) const;

 private:
  std::string url_, redis_host_, redis_port_, database_;
  void* client_ = nullptr;  // mongoc_client_t
};

}  // namespace norq::e2e
