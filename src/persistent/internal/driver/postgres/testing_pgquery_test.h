// Test support of the query translation tests: a record with the columns
// the cases name, and an ORM handle over the PostgreSQL dialect that runs
// nothing (dry run), so a statement's SQL text can be read back.
//
// Thread-safety: each test makes its own handle and uses it from one thread.
#pragma once

#include <string>

#include "base/time.h"
#include "dialect/postgres/dialector.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "velmar/db.h"
#include "velmar/schema/model.h"
#include "velmar/statement.h"

namespace norq::persistent::internal::driver::postgres::pgquery_testing {

struct QRow {
  model::ObjectID ID;
  std::string Name;
  std::string MetaOrg;
  int64_t Age = 0;
  int64_t Hits = 0;
  base::Time Created;
  std::string Table;

  model::ObjectID GetObjectID() const { return ID; }
  void SetObjectID(model::ObjectID id) { ID = std::move(id); }
  std::string TableName() const { return Table.empty() ? "t" : Table; }
};
NORQ_RECORD(QRow, "postgres", (ID, ""), (Name, ""), (MetaOrg, ""), (Age, ""), (Hits, ""),
            (Created, ""), (Table, R"(velmar:"-")"));

inline velmar::DBPtr DryRunHandle() {
  velmar::schema::RegisterModel<QRow>();
  auto cfg = std::make_shared<velmar::Config>();
  cfg->DryRun = true;
  cfg->SkipDefaultTransaction = true;
  cfg->DisableAutomaticPing = true;
  cfg->Logger = velmar::logger::Default()->LogMode(velmar::logger::Silent);
  velmar::DBPtr db;
  (void)velmar::Open(dialect::postgres::Open("host=127.0.0.1 port=1"), {cfg}, &db);
  return db;
}

// The statement's text with its values written in.
inline std::string Explained(const velmar::DBPtr& tx) {
  const velmar::Statement& s = *tx->Statement;
  return tx->Config->Dialector->Explain(s.SQL, s.Vars);
}

}  // namespace norq::persistent::internal::driver::postgres::pgquery_testing
