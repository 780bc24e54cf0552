// PostgresSchema: a schema of the test PostgreSQL (NORQ_TEST_PG_HOST,
// _PORT, _USER, _PASSWORD, _DB) that belongs to one test process, made
// empty when the object is made and dropped when it goes. Statements and
// scripts run in it through psql, as a control plane's operator runs
// them; the service reaches it through the connection string whose
// search path names it.
//
// Thread-safety: one test thread owns each object.
#pragma once

#include <string>

namespace norq::e2e {

class PostgresSchema {
 public:
  // The schema "norq_e2e_<tag>_<pid>"; Made() tells whether it exists.
  explicit PostgresSchema(const std::string& tag);
  ~PostgresSchema();
  PostgresSchema(const PostgresSchema&) = delete;
  PostgresSchema& operator=(const PostgresSchema&) = delete;

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }

  // Runs script (one or more statements) with psql in the schema; false
  // when psql fails. Its output goes to *output when given.
  bool Run(const std::string& script, std::string* output = nullptr) const;

  // The test server's libpq connection string, without and with the
  // schema as search path.
  static std::string DSN();
  std::string ScopedDSN() const;

 private:
  bool RunPsql(const std::string& script, std::string* output) const;

  std::string name_;
  bool made_ = false;
};

}  // namespace norq::e2e
