/*
 * Turns a driver name into an open storage that works in a collection or schema of the running
 * test, and removes both afterwards. SetUp picks the server, derives the names, publishes the
 * collection through g_collection and opens the store; TearDown undoes this in reverse. PostgreSQL
 * schemas are made and dropped by PgExec over separate connections, since the storage under test
 * is bound to the schema. Independently of that, PrivateStandin runs a server script as a child
 * process group, which it controls with signals and considers ready once its log says so.
 */
#include "testing_storage_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "testing_services.h"

namespace norq::persistent::testing {

void OnEveryDriver::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // gtest puts slashes into parameterized names. Drivers/Schema and IndexErrors/0 become
  // Drivers_Schema_IndexErrors_0, which the prefix t_ and the process id then complete.
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  ClientOpts opts;
  opts.Type = GetParam();
  opts.ConnectionTimeout = 5;
  if (Postgres()) {
    NORQ_REQUIRE_SERVICE(dsn, "NORQ_TEST_PG_DSN");
    // A schema per test and process; tables in it need no unique names
    // (and stay within PostgreSQL's 63-byte identifiers).
    static int serial = 0;
    pg_admin_dsn_ = dsn;
    // The serial separates the tests of one process and the pid separates processes: the second
    // test of process 4711 gets pt_4711_2.
    pg_schema_ = "pt_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    collection_ = "items";
    const std::string err = PgExec(dsn, "CREATE SCHEMA " + pg_schema_);
    ASSERT_EQ(err, "");
    // The search path makes the plain table name items resolve to this schema. The suffix is in
    // key=value form, so the DSN has to be in that form too.
    opts.ConnectionString = dsn + " options='-c search_path=" + pg_schema_ + "'";
  } else {
    NORQ_REQUIRE_SERVICE(url, "NORQ_TEST_MONGO_URL");
    collection_ = "t_" + name + "_" + std::to_string(getpid());
    url_ = url + "/norq_persistent_test";
    opts.ConnectionString = url_;
  }
  // Must be set before an Item without its own collection is used, because TableName falls back on
  // it, as for the probe below.
  g_collection = collection_;
  base::Error err = NewPersistentStorage(opts, &store_);
  ASSERT_FALSE(err) << err.Message();
  Item probe = Row("", 0);
  MakeTable(&probe);
}

// A failed ASSERT returns from this function only, and a caller that goes on afterwards has to
// check for the failure itself.
void OnEveryDriver::MakeTable(Item* row) {
  if (!Postgres()) return;
  base::Error err = store_->Migrate(base::Context(), {row}, {});
  ASSERT_FALSE(err) << err.Message();
}

void OnEveryDriver::TearDown() {
  // gtest runs TearDown even when SetUp stopped early, so the store may be null and the schema
  // name empty.
  if (store_) {
    Item probe = Row("", 0);
    (void)store_->Drop(base::Context(), &probe);
  }
  store_.reset();
  if (!pg_schema_.empty())
    (void)PgExec(pg_admin_dsn_, "DROP SCHEMA IF EXISTS " + pg_schema_ + " CASCADE");
}

std::string PgExec(const std::string& dsn, const std::string& statement) {
  auto db = sql::OpenDB(sql::postgres::NewConnector(dsn));
  base::Error err = db->ExecContext(base::Context(), statement);
  (void)db->Close();
  return err ? err.Message() : "";
}

Item OnEveryDriver::Row(std::string name, reflect::GoInt count, std::string tag) const {
  Item it;
  it.Name = std::move(name);
  it.Count = count;
  it.Tag = std::move(tag);
  return it;
}

PrivateStandin::PrivateStandin() {
  start_script_ = redis::testing::ServiceEnv("NORQ_TEST_MONGO_STANDIN");
  const std::string modules = redis::testing::ServiceEnv("NORQ_TEST_MONGO_STANDIN_MODULES");
  if (start_script_.empty() || modules.empty()) {
    error_ = "NORQ_TEST_MONGO_STANDIN or NORQ_TEST_MONGO_STANDIN_MODULES is not set";
    return;
  }
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/norq-mongo-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = tmpl;
  std::filesystem::create_symlink(modules, dir_ + "/node_modules");
  // The port is kept for the object's lifetime, so a Start after Stop serves the same URL.
  port_ = redis::testing::FreePort();
  if (!Start()) error_ = "the stand-in did not start on port " + std::to_string(port_);
}

PrivateStandin::~PrivateStandin() {
  // The server goes first, since it writes its log into the directory. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string PrivateStandin::URL(const std::string& db) const {
  return "mongodb://127.0.0.1:" + std::to_string(port_) + "/" + db;
}

bool PrivateStandin::Start() {
  const std::string log = dir_ + "/server.log";
  // A log left by an earlier run already contains "listening" and would make a restart look ready
  // at once.
  std::filesystem::remove(log);
  pid_ = ::fork();
  // The child leads a process group of its own, so that signals sent to -pid_ also reach the
  // processes the script starts.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::setenv("MONGO_STANDIN_DIR", dir_.c_str(), 1);
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    (void)out;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    // execl returns only on failure. _exit then ends the child without running the exit handlers
    // inherited from the test program.
    const std::string port = std::to_string(port_);
    ::execl(start_script_.c_str(), start_script_.c_str(), port.c_str(), nullptr);
    ::_exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::FILE* f = std::fopen(log.c_str(), "r");
    if (f != nullptr) {
      char buf[512] = {};
      // Each poll reads the file from its start, at most 511 bytes, so the ready message has to
      // appear within those.
      const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      if (std::string(buf, n).find("listening") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // pid_ stays set after a timeout, so Stop can still end the child.
  return false;
}

void PrivateStandin::Pause() {
  // The guard matters: with pid_ at -1, -pid_ would be 1 and the signal would go to another
  // process.
  if (pid_ > 0) ::kill(-pid_, SIGSTOP);
}

void PrivateStandin::Resume() {
  if (pid_ > 0) ::kill(-pid_, SIGCONT);
}

void PrivateStandin::Stop() {
  // SIGKILL also ends a group frozen by Pause. waitpid reaps the child, and resetting pid_ makes a
  // second Stop do nothing.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace norq::persistent::testing
