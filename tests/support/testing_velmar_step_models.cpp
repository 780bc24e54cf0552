/*
 * Backs the ORM step tests with hooks that record their runs and with database handles. Hooked's
 * methods all go through one helper, which appends to the calling thread's log and fails on
 * request. Both handle openers register the models first, then choose a dialect and share one
 * function that sets the configuration, so their handles have the same fixed clock and a silent
 * logger.
 */
#include "testing_velmar_step_models.h"

#include <cstdlib>
#include <mutex>

#include "base/gofmt.h"
#include "dialect/mysql/dialector.h"
#include "dialect/postgres/dialector.h"
#include "velmar/schema/model.h"

namespace norq::velmar::steps::testing {

std::vector<std::string>& HookLog() {
  thread_local std::vector<std::string> log;
  return log;
}

namespace {

// The entry is written before the failure check, so a failing hook still appears in the log. Fail
// is searched as a substring: "BeforeSave,AfterSave" fails both of those hooks, and an empty Fail
// fails none.
base::Error Log(const Hooked& h, const std::string& hook) {
  HookLog().push_back(hook + ":" + h.Name);
  if (h.Fail.find(hook) != std::string::npos) return base::Errorf("%s failed", hook);
  return {};
}

// An unset variable and an empty one both give "", so callers test only empty().
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

DBPtr OpenWith(std::shared_ptr<velmar::Dialector> d, bool dry_run) {
  auto cfg = std::make_shared<velmar::Config>();
  cfg->DryRun = dry_run;
  // A default transaction would begin on the server even in a dry run.
  cfg->SkipDefaultTransaction = dry_run;
  cfg->DisableAutomaticPing = dry_run;
  cfg->NowFunc = Clock;
  cfg->Logger = logger::Default()->LogMode(logger::Silent);
  DBPtr db;
  if (velmar::Open(std::move(d), {cfg}, &db)) return nullptr;
  return db;
}

}  // namespace

base::Error Hooked::BeforeSave(DB&) { return Log(*this, "BeforeSave"); }
base::Error Hooked::BeforeCreate(DB&) { return Log(*this, "BeforeCreate"); }
base::Error Hooked::AfterCreate(DB&) { return Log(*this, "AfterCreate"); }
base::Error Hooked::AfterSave(DB&) { return Log(*this, "AfterSave"); }
base::Error Hooked::BeforeUpdate(DB&) { return Log(*this, "BeforeUpdate"); }
base::Error Hooked::AfterUpdate(DB&) { return Log(*this, "AfterUpdate"); }
base::Error Hooked::BeforeDelete(DB&) { return Log(*this, "BeforeDelete"); }
base::Error Hooked::AfterDelete(DB&) { return Log(*this, "AfterDelete"); }
base::Error Hooked::AfterFind(DB&) { return Log(*this, "AfterFind"); }

void RegisterModels() {
  static std::once_flag once;
  std::call_once(once, [] {
    schema::RegisterModel<Hooked>();
    schema::RegisterModel<Account>();
    schema::RegisterModel<AccountName>();
    schema::RegisterModel<Pair>();
    schema::RegisterModel<Pet>();
    schema::RegisterModel<Lang>();
    schema::RegisterModel<Tag>();
    schema::RegisterModel<Owner>();
    // OwnerLang has no TableName, so the name given here must match the many2many tag on Owner's
    // Langs.
    schema::RegisterJoinTable<OwnerLang>("ormsteps_owner_langs");
  });
}

base::Time Clock() {
  base::Time t;
  (void)base::ParseTime("2006-01-02T15:04:05Z07:00", "2024-05-06T07:08:09Z", &t);
  return t;
}

DBPtr DryRunDB(const std::string& dialect) {
  RegisterModels();
  // Any name other than "mysql" gets the PostgreSQL dialect, a misspelled one included.
  if (dialect == "mysql") return OpenWith(dialect::mysql::Open("u:p@tcp(127.0.0.1:1)/x"), true);
  return OpenWith(dialect::postgres::Open("host=127.0.0.1 port=1"), true);
}

DBPtr ServerDB(const std::string& dialect) {
  RegisterModels();
  if (dialect == "mysql") {
    // The host alone decides whether MySQL counts as configured.
    if (Env("NORQ_TEST_MYSQL_HOST").empty()) return nullptr;
    std::string dsn = Env("NORQ_TEST_MYSQL_USER") + ":" + Env("NORQ_TEST_MYSQL_PASSWORD") +
                      "@tcp(" + Env("NORQ_TEST_MYSQL_HOST") + ":" + Env("NORQ_TEST_MYSQL_PORT") +
                      ")/" + Env("NORQ_TEST_MYSQL_DB") + "?parseTime=true";
    return OpenWith(dialect::mysql::Open(dsn), false);
  }
  if (Env("NORQ_TEST_PG_DSN").empty()) return nullptr;
  return OpenWith(dialect::postgres::Open(Env("NORQ_TEST_PG_DSN")), false);
}

bool ServicesRequired() { return Env("NORQ_TEST_REQUIRE_SERVICES") == "1"; }

}  // namespace norq::velmar::steps::testing
