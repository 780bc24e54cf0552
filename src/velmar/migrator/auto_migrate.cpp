/*
 * Brings the database in line with a list of models. Each model's table is created if it is
 * absent; otherwise its columns are added or migrated first, then its foreign keys, checks and
 * indexes are created where they are missing. The first error that a step returns ends the run, so
 * later models are left alone.
 */
#include "base/gofmt.h"
#include "velmar/migrator/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {

base::Error Migrator::AutoMigrate(const clause::List& values) {
  for (const clause::Value& value : ReorderModels(values, true)) {
    DBPtr tx = Config.DB->Session(velmar::Session{});
    std::shared_ptr<velmar::Migrator> txm = Through(tx);
    // A failed lookup is no answer: creating the table on it would run
    // CREATE TABLE against a table that may well exist.
    base::Error lookup;
    bool exists = txm->HasTable(value, &lookup);
    if (lookup) return lookup;
    if (!exists) {
      if (base::Error err = txm->CreateTable({value})) return err;
      // A table just created skips the column, constraint and index steps below, which apply to
      // existing tables only.
      continue;
    }
    base::Error err = RunWithValue(value, [&](velmar::Statement& stmt) -> base::Error {
      if (!stmt.Schema)
        return base::Errorf("failed to migrate table %s: no model given", stmt.Table);
      const schema::Schema& s = *stmt.Schema;
      std::vector<ColumnTypePtr> columns;
      Through(Config.DB)->ColumnTypes(value, &columns);
      // Declaration order, so that added columns line up as in CREATE TABLE.
      for (const std::string& dbName : s.DBNames) {
        auto byName = s.FieldsByDBName.find(dbName);
        if (byName == s.FieldsByDBName.end()) continue;
        const schema::Field* field = byName->second;
        ColumnTypePtr found;
        // The database may report a name in another form than the model's, so the comparison uses
        // the stored form while AddColumn still receives dbName.
        const std::string stored = StoredColumnName(dbName);
        for (const ColumnTypePtr& c : columns) {
          if (c && c->Name() == stored) {
            found = c;
            break;
          }
        }
        base::Error e = found ? Through(Config.DB)->MigrateColumn(value, *field, *found)
                              : txm->AddColumn(value, dbName);
        if (e) return e;
      }

      if (!Config.DB->Config->DisableForeignKeyConstraintWhenMigrating) {
        for (const auto& [name, rel] : s.Relationships.Relations) {
          std::optional<schema::Constraint> c = schema::ParseConstraint(*rel);
          // Pointer identity decides ownership: a constraint that belongs to another model's
          // schema is passed over here.
          if (!c || c->Schema != &s) continue;
          if (!txm->HasConstraint(value, c->Name)) {
            if (base::Error e = txm->CreateConstraint(value, c->Name)) return e;
          }
        }
      }
      for (const auto& [name, chk] : schema::ParseCheckConstraints(s)) {
        if (!txm->HasConstraint(value, chk.Name)) {
          if (base::Error e = txm->CreateConstraint(value, chk.Name)) return e;
        }
      }
      // Indexes come after the column loop because they may name columns that were added only in
      // this run.
      for (const auto& [name, idx] : schema::ParseIndexes(s)) {
        if (!txm->HasIndex(value, idx.Name)) {
          if (base::Error e = txm->CreateIndex(value, idx.Name)) return e;
        }
      }
      return {};
    });
    if (err) return err;
  }
  return {};
}

}  // namespace norq::velmar::migrator
