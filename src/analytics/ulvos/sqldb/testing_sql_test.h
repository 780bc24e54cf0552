// Test support for the SQL writers: a PostgreSQL schema and a MariaDB
// database of the test's own process (made at SetUp, dropped at TearDown),
// the settings that point a writer at them, a plain connection to look at
// what the writers stored, and analytics records to write.
//
// Thread-safety: a fixture belongs to its test's thread; SQL() may be
// called from any thread once SetUp has run (it takes a lock).
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/analytics_record.h"
#include "base/time.h"
#include "reflect/dynamic.h"
#include "sql/db.h"
#include "sql/mysql/connector.h"
#include "sql/rows.h"

namespace norq::analytics::ulvos::testing {

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

inline bool SkipWithout(const char* var) {
  if (!Env(var).empty()) return false;
  if (Env("NORQ_TEST_REQUIRE_SERVICES") == "1") {
    ADD_FAILURE() << var << " is not set";
  }
  return true;
}

// A record of org and API at t (RFC 3339 text).
inline AnalyticsRecord Record(const std::string& org, const std::string& api, const std::string& t,
                              int64_t code = 200) {
  AnalyticsRecord r;
  r.OrgID = org;
  r.APIID = api;
  r.APIKey = "key-" + org;
  r.ResponseCode = code;
  r.Path = "/p";
  r.Method = "GET";
  r.RequestTime = 10;
  r.Latency.Total = 10;
  r.Latency.Upstream = 8;
  EXPECT_FALSE(base::ParseRFC3339(t, &r.TimeStamp)) << t;
  return r;
}

// A PostgreSQL schema of this process: writers reach it through
// search_path in their connection string.
class PgSchema {
 public:
  PgSchema() {
    schema_ = "sqlw_" + std::to_string(::getpid());
    conn_ = PQconnectdb(Env("NORQ_TEST_PG_DSN").c_str());
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    Exec("SET search_path TO " + schema_);
  }
  ~PgSchema() {
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    PQfinish(conn_);
  }
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;

  bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
  std::string DSN(const std::string& extraOptions = "") const {
    return Env("NORQ_TEST_PG_DSN") + " options='-c search_path=" + schema_ +
           (extraOptions.empty() ? "" : " " + extraOptions) + "'";
  }
  // The first value of the first row, "" when none, or "ERROR: ..." text.
  std::string SQL(const std::string& sql) {
    std::lock_guard lock(mu_);
    PGresult* r = PQexec(conn_, sql.c_str());
    std::string out;
    auto st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      out = std::string("ERROR: ") + PQerrorMessage(conn_);
    } else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      out = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    return out;
  }
  // The storage options PostgreSQL keeps for a table of the schema, such
  // as "fillfactor=50"; "" for none.
  std::string StorageOptions(const std::string& table) {
    return SQL("SELECT array_to_string(reloptions, ',') FROM pg_class WHERE oid = to_regclass('" +
               table + "')");
  }
  const std::string& Name() const { return schema_; }

 private:
  void Exec(const std::string& sql) { PQclear(PQexec(conn_, sql.c_str())); }

  std::mutex mu_;
  PGconn* conn_ = nullptr;
  std::string schema_;
};

// A MariaDB database of this process.
class MyDatabase {
 public:
  MyDatabase() {
    name_ = "sqlw_" + std::to_string(::getpid());
    std::shared_ptr<sql::driver::Connector> c;
    if (sql::mysql::NewConnector(BaseDSN(""), &c)) return;
    root_ = sql::OpenDB(c);
    Exec("DROP DATABASE IF EXISTS " + name_);
    ok_ = Exec("CREATE DATABASE " + name_).empty();
    if (sql::mysql::NewConnector(DSN(), &c)) ok_ = false;
    db_ = sql::OpenDB(c);
  }
  ~MyDatabase() {
    if (root_) Exec("DROP DATABASE IF EXISTS " + name_);
  }
  MyDatabase(const MyDatabase&) = delete;
  MyDatabase& operator=(const MyDatabase&) = delete;

  bool ok() const { return ok_; }
  std::string DSN() const { return BaseDSN(name_); }
  std::string SQL(const std::string& query) {
    sql::Rows rows;
    std::string out;
    base::Error err = db_->QueryContext(base::Context(), query, {}, &rows);
    if (err) return "ERROR: " + err.Message();
    if (rows.Next()) {
      std::optional<std::string> s;
      if (base::Error e = rows.Scan(&s)) {
        out = "ERROR: " + e.Message();
      } else {
        out = s.value_or("");
      }
    }
    rows.Close();
    return out;
  }

 private:
  static std::string BaseDSN(const std::string& db) {
    return Env("NORQ_TEST_MYSQL_USER") + ":" + Env("NORQ_TEST_MYSQL_PASSWORD") + "@tcp(" +
           Env("NORQ_TEST_MYSQL_HOST") + ":" + Env("NORQ_TEST_MYSQL_PORT") + ")/" +
           (db.empty() ? Env("NORQ_TEST_MYSQL_DB") : db) + "?parseTime=true";
  }
  std::string Exec(const std::string& query) {
    base::Error err = root_->ExecContext(base::Context(), query);
    return err ? err.Message() : "";
  }

  std::string name_;
  bool ok_ = false;
  std::shared_ptr<sql::DB> root_;
  std::shared_ptr<sql::DB> db_;
};

}  // namespace norq::analytics::ulvos::testing
