/*
 * Turns a create call's destination into an INSERT, runs it and brings generated values back into
 * the records. Create and CreateWithReturning both go through BuildInsert, where
 * ConvertToCreateValues picks columns and rows by the kind of destination and then settles the
 * conflict clause. Reading the values already changes the records, since defaults and times are
 * stored as they are taken. Afterwards Create derives keys from one last insert identifier, while
 * CreateWithReturning scans the returned rows. Failures are collected on db, and both steps do
 * nothing if an error is already there.
 */
#include "velmar/callbacks/create.h"

#include <algorithm>

#include "base/gofmt.h"
#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

namespace {

// An explicit entry decides either way; a name without one is taken unless the selection is
// restricted. With {name: true} and restricted set, "name" passes and "age" does not; with {age:
// false} and no restriction, "age" fails and "name" passes.
bool Selected(const std::map<std::string, bool>& sel, bool restricted, const std::string& name) {
  auto it = sel.find(name);
  return it != sel.end() ? it->second : !restricted;
}

// True for a field that has a default whose value the program does not know. Such a column stays
// out of the INSERT unless a record brings its own value, and an upsert does not overwrite it.
bool DatabaseSupplies(const schema::Field& f) {
  return f.HasDefaultValue && f.DefaultValueInterface.IsNil();
}

void AddSchemaClauses(Statement& stmt,
                      const std::vector<std::shared_ptr<const clause::Interface>>& clauses) {
  if (!stmt.Schema || stmt.Unscoped) return;
  for (const auto& c : clauses) stmt.AddClause(c);
}

// An Insert clause already on the statement is kept, whereas the values are computed anew.
// Converting them may also replace the ON CONFLICT clause, so it has to happen before Build.
void BuildInsert(Statement& stmt) {
  stmt.AddClauseIfNotExists(std::make_shared<clause::Insert>());
  stmt.AddClause(std::make_shared<clause::Values>(ConvertToCreateValues(stmt)));
  stmt.Build(stmt.BuildClauses);
}

// Replaces DoUpdates of an UpdateAll conflict clause by one assignment from
// "excluded" per inserted column that an upsert may overwrite.
void ExpandUpdateAll(Statement& stmt, const clause::Values& values) {
  auto it = stmt.Clauses.find("ON CONFLICT");
  if (it == stmt.Clauses.end()) return;
  auto existing = std::dynamic_pointer_cast<const clause::OnConflict>(it->second.Expression);
  if (!existing || !existing->UpdateAll || !stmt.Schema || values.Columns.empty()) return;
  auto [sel, restricted] = stmt.SelectAndOmitColumns(true, true);
  // The clause is shared and const, so the changes go into a copy that then replaces it on the
  // statement.
  auto oc = std::make_shared<clause::OnConflict>(*existing);
  oc->DoUpdates.clear();
  for (const clause::Column& column : values.Columns) {
    schema::Field* f = stmt.Schema->LookUpField(column.Name);
    if (f == nullptr || !Selected(sel, restricted, f->DBName)) continue;
    // Keys, database-supplied columns and creation times keep what the existing row holds. For the
    // inserted columns id, name, created_at and updated_at, with id the key and the last two
    // automatic times, only name and updated_at are assigned from "excluded".
    if (f->PrimaryKey || DatabaseSupplies(*f) || f->AutoCreateTime != 0) continue;
    oc->DoUpdates.push_back(clause::Assignment{Col("", column.Name), Col("excluded", column.Name)});
  }
  // Without a conflict target from the caller, the primary key columns become the target.
  if (oc->Columns.empty()) {
    for (schema::Field* f : stmt.Schema->PrimaryFields) {
      oc->Columns.push_back(Col("", f->DBName));
    }
  }
  stmt.AddClause(oc);
}

// A key the schema knows becomes that field's column name. An unknown key passes through
// unchanged, so a map can write a column that the model does not declare.
std::string ColumnOf(const Statement& stmt, const std::string& key) {
  if (stmt.Schema) {
    if (schema::Field* f = stmt.Schema->LookUpField(key)) return f->DBName;
  }
  return key;
}

// Hands the last insert identifier out to the records that lack one.
void AssignInsertIDs(DB& db, const sql::Result& result, const Config& config) {
  Statement& stmt = *db.Statement;
  schema::Field* pf = stmt.Schema->PrioritizedPrimaryField;
  // Only a key with a default can have been generated by the database; for other keys the
  // identifier means nothing here.
  if (pf == nullptr || !pf->HasDefaultValue) return;
  int64_t id = 0;
  if (base::Error err = result.LastInsertId(&id)) {
    db.AddError(err);
    return;
  }
  if (id <= 0) return;
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (IsList(target.type)) {
    size_t n = Len(target);
    for (size_t k = 0; k < n; k++) {
      // The identifier belongs to one end of the list and the others are counted from it. With id
      // 7, a step of 1 and three records without keys, the forward order gives 7, 8, 9; the
      // reversed order gives the last record 7, the middle 6 and the first 5.
      size_t i = config.LastInsertIDReversed ? n - 1 - k : k;
      Ref e = Deref(At(target, i));
      if (!IsRecord(e.type)) break;
      // The second part of ValueOf tells whether the field is zero. A record that already has a
      // key keeps it and uses up no identifier.
      if (!pf->ValueOf(e.addr).second) continue;
      (void)pf->Set(e.addr, reflect::Dynamic::Of(id));
      id += config.LastInsertIDReversed ? -pf->AutoIncrementIncrement : pf->AutoIncrementIncrement;
    }
  } else if (IsRecord(target.type) && pf->ValueOf(target.addr).second) {
    (void)pf->Set(target.addr, reflect::Dynamic::Of(id));
  }
}

}  // namespace

// The step holds its own copy of config, so it stays valid after the caller's Config is gone, and
// later changes to that Config do not reach it.
std::function<void(DB&)> Create(const Config& config) {
  return [config](DB& db) {
    if (db.Error) return;
    Statement& stmt = *db.Statement;
    if (stmt.Schema) AddSchemaClauses(stmt, stmt.Schema->CreateClauses);
    // SQL already on the statement is executed as it stands; no values are converted for it.
    if (stmt.SQL.empty()) {
      stmt.SQL.reserve(180);
      BuildInsert(stmt);
    }
    if (db.Config->DryRun || db.Error) return;
    sql::Result result;
    if (base::Error err = Exec(stmt, &result)) {
      db.AddError(err);
      return;
    }
    db.RowsAffected = result.RowsAffected();
    // With no row affected, as when a conflict clause skipped the insert, there is no new key to
    // hand out.
    if (db.RowsAffected == 0 || !stmt.Schema) return;
    AssignInsertIDs(db, result, config);
  };
}

void CreateWithReturning(DB& db) {
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  if (stmt.Schema) AddSchemaClauses(stmt, stmt.Schema->CreateClauses);
  if (stmt.SQL.empty()) BuildInsert(stmt);

  // With no column for the database to fill there is nothing to return, so the statement runs as a
  // plain execution and only the row count is kept.
  if (!stmt.Schema || stmt.Schema->FieldsWithDefaultDBValue.empty()) {
    if (db.Config->DryRun || db.Error) return;
    sql::Result result;
    if (base::Error err = Exec(stmt, &result)) {
      db.AddError(err);
    } else {
      db.RowsAffected = result.RowsAffected();
    }
    return;
  }

  // The returning fields in schema order.
  std::vector<schema::Field*> fields;
  // Positions matter: scanInto matches fields[i] to the i-th value of a returned row, so the same
  // vector must drive both the RETURNING list and the scan.
  for (const std::string& name : stmt.Schema->DBNames) {
    schema::Field* f = stmt.Schema->FieldsByDBName.at(name);
    if (std::find(stmt.Schema->FieldsWithDefaultDBValue.begin(),
                  stmt.Schema->FieldsWithDefaultDBValue.end(),
                  f) != stmt.Schema->FieldsWithDefaultDBValue.end()) {
      fields.push_back(f);
    }
  }
  stmt.WriteString(" RETURNING ");
  for (size_t i = 0; i < fields.size(); i++) {
    if (i > 0) stmt.WriteByte(',');
    stmt.WriteQuoted(fields[i]->DBName);
  }
  if (db.Config->DryRun || db.Error) return;

  // While rows are read this counter is also the index of the next list element, so it has to
  // start at zero.
  db.RowsAffected = 0;
  sql::Rows rows;
  if (base::Error err = QueryRows(stmt, &rows)) {
    db.AddError(err);
    return;
  }
  auto scanInto = [&](void* rec) {
    const std::vector<sql::Value>& row = rows.Current();
    for (size_t i = 0; i < fields.size() && i < row.size(); i++) {
      // A value the field refuses is recorded on db, but the remaining columns are still scanned.
      if (base::Error err = fields[i]->Set(rec, FromSQL(row[i]))) db.AddError(err);
    }
  };
  Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
  if (IsList(target.type)) {
    bool doNothing = false;
    // Under DO NOTHING the database may return fewer rows than there are records, so rows and
    // elements can no longer be paired one to one.
    if (auto it = stmt.Clauses.find("ON CONFLICT"); it != stmt.Clauses.end()) {
      if (auto oc = std::dynamic_pointer_cast<const clause::OnConflict>(it->second.Expression)) {
        doNothing = oc->DoNothing;
      }
    }
    size_t n = Len(target);
    bool done = false;
    while (!done && rows.Next()) {
      for (;;) {
        // Stops at the end of the list, even if the database returns more rows than there are
        // elements.
        if (size_t(db.RowsAffected) >= n) {
          done = true;
          break;
        }
        Ref e = Deref(At(target, size_t(db.RowsAffected)));
        if (!IsRecord(e.type)) {
          done = true;
          break;
        }
        bool skipped = false;
        for (schema::Field* f : fields) {
          // Say id is the only returned field and the records hold ids 0, 5 and 0. The first row
          // goes to the first record; for the second row, index 1 is passed over because it holds
          // 5, and the row goes to index 2. The counter ends at 3.
          if (doNothing && !f->ValueOf(e.addr).second) {
            skipped = true;
            break;
          }
        }
        if (skipped) {
          // Already carries its value: taken as not inserted, so the same
          // returned row belongs to the next element.
          db.RowsAffected++;
          continue;
        }
        db.RowsAffected++;
        scanInto(e.addr);
        break;
      }
    }
  } else if (IsRecord(target.type)) {
    if (rows.Next()) {
      db.RowsAffected++;
      scanInto(target.addr);
    }
  }
  // Next returning false does not say whether the rows ended or reading failed, so the error is
  // asked for separately.
  if (base::Error err = rows.Err()) db.AddError(err);
  (void)rows.Close();
}

// A zero field takes its default first, and only without one the current time. A field that is not
// zero keeps its value, except that an update time is refreshed when updateTrackTime is set.
// Calling this therefore may change the record.
clause::Value CreateColumns::ValueOf(size_t i, void* rec) const {
  const schema::Field& f = *fields[i];
  clause::Value value;
  bool zero = false;
  if (!WrittenValueOf(*db, f, rec, &value, &zero)) return value;
  if (zero) {
    if (!f.DefaultValueInterface.IsNil()) {
      (void)f.Set(rec, f.DefaultValueInterface);
      return f.DefaultValueInterface;
    }
    if (f.AutoCreateTime > 0 || f.AutoUpdateTime > 0) {
      (void)f.Set(rec, now);
      // Read back after Set, so the INSERT carries the time in the form the field stores, not the
      // raw clock value.
      return f.ValueOf(rec).first;
    }
  } else if (f.AutoUpdateTime > 0 && updateTrackTime) {
    (void)f.Set(rec, now);
    return f.ValueOf(rec).first;
  }
  return value;
}

// Requires a statement with a schema. The clock is read once here, so the records of one list
// insert share the same automatic time.
CreateColumns CreateColumnsOf(Statement& stmt) {
  CreateColumns out;
  out.db = stmt.DB;
  const schema::Schema& s = *stmt.Schema;
  auto [sel, restricted] = stmt.SelectAndOmitColumns(true, false);
  // Must be loaded before the Delete below, which removes the setting from the statement.
  out.updateTrackTime = stmt.Settings.Load(kUpdateTrackTime, nullptr);
  out.now = reflect::Dynamic::Of(stmt.DB->Config->NowFunc());
  stmt.Settings.Delete(kUpdateTrackTime);
  out.fields.reserve(s.DBNames.size());
  for (const std::string& name : s.DBNames) {
    schema::Field* f = s.FieldsByDBName.at(name);
    if (DatabaseSupplies(*f)) continue;
    // Automatic times are written even under a restricted selection, unless the map excludes them
    // by name. Selecting only "name" on a model with both times writes name, created_at and
    // updated_at.
    auto it = sel.find(name);
    bool take = it != sel.end() ? it->second
                                : (!restricted || f->AutoCreateTime > 0 || f->AutoUpdateTime > 0);
    if (take) out.fields.push_back(f);
  }
  return out;
}

// Maps are converted without needing a schema; other destinations fail with ErrInvalidData if
// there is none. For records, the common columns come first and the database-default columns that
// were given a value follow, in both the column list and the rows.
clause::Values ConvertToCreateValues(Statement& stmt) {
  clause::Values values;
  DB& db = *stmt.DB;
  if (const auto* list = AsMapList(stmt.Dest)) {
    values = ConvertSliceOfMapToValuesForCreate(stmt, *list);
  } else if (const auto* m = AsMap(stmt.Dest)) {
    values = ConvertMapToValuesForCreate(stmt, *m);
  } else if (!stmt.Schema) {
    db.AddError(ErrInvalidData);
    return values;
  } else {
    const schema::Schema& s = *stmt.Schema;
    auto [sel, restricted] = stmt.SelectAndOmitColumns(true, false);
    const CreateColumns columns = CreateColumnsOf(stmt);
    const std::vector<schema::Field*>& fields = columns.fields;
    values.Columns.reserve(fields.size());
    for (const schema::Field* f : fields) values.Columns.push_back(Col("", f->DBName));
    // The init-captures give the lambda ordinary references, because before C++20 a structured
    // binding cannot be captured by its plain name.
    auto defaultSelected = [&sel = sel, &restricted = restricted](const schema::Field* f) {
      return Selected(sel, restricted, f->DBName);
    };

    Ref target{stmt.ReflectValue.Type, stmt.ReflectValue.Addr};
    if (IsList(target.type)) {
      size_t n = Len(target);
      stmt.SQL.reserve(stmt.SQL.size() + 18 * n);
      if (n == 0) {
        db.AddError(ErrEmptySlice);
        return values;
      }
      // Database-default fields that some record gives a value of its
      // own, in first-seen order, with the values by record.
      std::vector<std::pair<schema::Field*, std::vector<clause::Value>>> extra;
      // Runs parallel to extra: has[k][i] says whether record i brought a value for extra field k,
      // so an unfilled slot is not taken for a given value.
      std::vector<std::vector<bool>> has;
      for (size_t i = 0; i < n; i++) {
        Ref e = Deref(At(target, i));
        if (!IsRecord(e.type)) {
          db.AddError(base::Errorf("slice data #%v is invalid: %w", i, ErrInvalidData));
          return values;
        }
        clause::List row;
        row.reserve(fields.size());
        for (size_t c = 0; c < fields.size(); c++) row.push_back(columns.ValueOf(c, e.addr));
        values.Values.push_back(std::move(row));
        for (schema::Field* f : s.FieldsWithDefaultDBValue) {
          if (!defaultSelected(f)) continue;
          clause::Value v;
          bool zero = false;
          if (!WrittenValueOf(db, *f, e.addr, &v, &zero) || zero) continue;
          auto at =
              std::find_if(extra.begin(), extra.end(), [f](const auto& p) { return p.first == f; });
          if (at == extra.end()) {
            extra.emplace_back(f, std::vector<clause::Value>(n));
            has.emplace_back(n, false);
            at = extra.end() - 1;
          }
          size_t k = size_t(at - extra.begin());
          at->second[i] = v;
          has[k][i] = true;
        }
      }
      // All rows of one INSERT need the same width. If id is such a field and three records hold
      // 0, 5 and 0, the id column is added once and its values are the dialect's default, 5 and
      // the default again.
      for (size_t k = 0; k < extra.size(); k++) {
        schema::Field* f = extra[k].first;
        values.Columns.push_back(Col("", f->DBName));
        for (size_t i = 0; i < n; i++) {
          if (has[k][i]) {
            values.Values[i].push_back(extra[k].second[i]);
          } else {
            values.Values[i].push_back(db.Config->Dialector->DefaultValueOf(*f));
          }
        }
      }
    } else if (IsRecord(target.type)) {
      clause::List row;
      for (size_t c = 0; c < fields.size(); c++) row.push_back(columns.ValueOf(c, target.addr));
      // One record needs no filler: a database-default column is named only if this record has a
      // value for it.
      for (schema::Field* f : s.FieldsWithDefaultDBValue) {
        if (!defaultSelected(f)) continue;
        clause::Value v;
        bool zero = false;
        if (!WrittenValueOf(db, *f, target.addr, &v, &zero) || zero) continue;
        values.Columns.push_back(Col("", f->DBName));
        row.push_back(v);
      }
      values.Values.push_back(std::move(row));
    } else {
      db.AddError(ErrInvalidData);
    }
  }
  // Comes last because the assignments are made from the finished column list; map destinations
  // pass through it too.
  ExpandUpdateAll(stmt, values);
  return values;
}

clause::Values ConvertMapToValuesForCreate(Statement& stmt, const Object& mapValue) {
  clause::Values values;
  auto [sel, restricted] = stmt.SelectAndOmitColumns(true, false);
  // The map iterates in ascending key order.
  for (const auto& [key, value] : mapValue) {
    std::string column = ColumnOf(stmt, key);
    if (!Selected(sel, restricted, column)) continue;
    values.Columns.push_back(Col("", column));
    // The single row appears with the first accepted key, so an empty map, or one whose keys are
    // all deselected, yields neither columns nor rows.
    if (values.Values.empty()) values.Values.emplace_back();
    values.Values[0].push_back(value);
  }
  return values;
}

// The columns are the union of the accepted keys of all maps, sorted by name. From {name: a} and
// {age: 3} come the columns age and name, the first row having only its name slot filled and the
// second only its age slot.
clause::Values ConvertSliceOfMapToValuesForCreate(Statement& stmt,
                                                  const reflect::Slice<Object>& mapValues) {
  clause::Values values;
  if (mapValues.empty()) {
    stmt.DB->AddError(ErrEmptySlice);
    return values;
  }
  auto [sel, restricted] = stmt.SelectAndOmitColumns(true, false);
  std::map<std::string, std::vector<clause::Value>> result;
  for (size_t i = 0; i < mapValues.size(); i++) {
    for (const auto& [key, value] : mapValues[i]) {
      std::string column = ColumnOf(stmt, key);
      auto it = result.find(column);
      if (it == result.end()) {
        // A rejected column does not enter result, so it is tested again in the next map that has
        // it.
        if (!Selected(sel, restricted, column)) continue;
        it = result.emplace(column, std::vector<clause::Value>(mapValues.size())).first;
      }
      // If two keys of one map resolve to the same column, the one later in key order wins.
      it->second[i] = value;
    }
  }
  for (const auto& [column, slots] : result) values.Columns.push_back(Col("", column));
  for (size_t i = 0; i < mapValues.size(); i++) {
    clause::List row;
    for (const auto& [column, slots] : result) row.push_back(slots[i]);
    values.Values.push_back(std::move(row));
  }
  return values;
}

}  // namespace norq::velmar::steps
