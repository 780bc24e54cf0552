// The fixture of the persistent-layer integration tests: a storage of each
// MongoDB driver on the shared stand-in, or of the PostgreSQL driver in a
// schema of the test's own on the test server, a test record stored in a
// collection (table) of the test's own, and a private stand-in the
// reconnect test may stop and start.
//
// Thread-safety: belongs to one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "persistent/persistent.h"
#include "reflect/describe.h"

namespace norq::persistent::testing {

// The collection of the running test; records read back from the database
// are zeroed before they are filled, so the collection cannot live in them.
inline std::string g_collection;

// A stored record of the running test's collection (or of its own, when
// collection is set).
struct Item {
  model::ObjectID ID;
  std::string Name;
  reflect::GoInt Count = 0;
  std::string Tag;
  std::string collection;

  model::ObjectID GetObjectID() const { return ID; }
  void SetObjectID(model::ObjectID id) { ID = std::move(id); }
  std::string TableName() const { return collection.empty() ? g_collection : collection; }
};
NORQ_RECORD(Item, "testing", (ID, R"(bson:"_id,omitempty")"), (Name, R"(bson:"name")"),
            (Count, R"(bson:"count")"), (Tag, R"(bson:"tag,omitempty")"));

// A storage of the driver named by the parameter, on NORQ_TEST_MONGO_URL,
// or for "postgres" on NORQ_TEST_PG_DSN with search_path set to a schema
// made for the test (dropped in TearDown) and the test's table migrated.
class OnEveryDriver : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Postgres() const { return GetParam() == kPostgres; }
  // Makes the table of row (PostgreSQL only; a document store makes its
  // collections on first write).
  void MakeTable(Item* row);

  // A row of the test's collection.
  Item Row(std::string name, reflect::GoInt count, std::string tag = "") const;
  // The test's collection name (unique per test and process).
  const std::string& Collection() const { return collection_; }

  std::shared_ptr<PersistentStorage> store_;
  std::string url_;
  std::string collection_;
  // PostgreSQL: the test's schema and the connection that made it.
  std::string pg_schema_;
  std::string pg_admin_dsn_;
};

// Runs one statement on the test PostgreSQL server (DDL of the fixtures);
// the error text, or "" on success.
std::string PgExec(const std::string& dsn, const std::string& statement);

// A stand-in of the test's own on a free port, stopped when it goes away.
class PrivateStandin {
 public:
  PrivateStandin();
  ~PrivateStandin();
  PrivateStandin(const PrivateStandin&) = delete;
  PrivateStandin& operator=(const PrivateStandin&) = delete;

  // Empty when it could not be started (the reason is in Error()).
  const std::string& Error() const { return error_; }
  std::string URL(const std::string& db) const;
  bool Start();
  void Stop();
  // Freezes the server (it keeps its connections and answers nothing) and
  // lets it go on.
  void Pause();
  void Resume();

 private:
  std::string start_script_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace norq::persistent::testing

// Asserts that an operation succeeded, printing its error otherwise.
#define NORQ_ASSERT_OK(expr)                        \
  do {                                              \
    ::norq::base::Error norq_err_ = (expr);         \
    ASSERT_FALSE(norq_err_) << norq_err_.Message(); \
  } while (0)
#define NORQ_EXPECT_OK(expr)                        \
  do {                                              \
    ::norq::base::Error norq_err_ = (expr);         \
    EXPECT_FALSE(norq_err_) << norq_err_.Message(); \
  } while (0)
