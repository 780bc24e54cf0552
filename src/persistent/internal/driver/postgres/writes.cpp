// The driver's write operations: Insert, Delete, Update, BulkUpdate,
// UpdateAll and Upsert, with the re-read of an updated row.
#include <algorithm>
#include <set>
#include <utility>

#include "base/gofmt.h"
#include "persistent/internal/driver/postgres/orm_values.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/internal/driver/postgres/record_mapping.h"
#include "persistent/internal/driver/postgres/update_operators.h"
#include "persistent/utils/no_rows.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"
#include "velmar/schema/schema.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using reflect::Dynamic;

// Keys that steer a query instead of filtering it. "_id" is not among them, so it counts as a
// condition despite its underscore.
bool reservedKey(const std::string& key) {
  static const std::set<std::string> kReserved = {"_sort",  "_limit",      "_offset",
                                                  "_count", "_collection", "_date_sharding"};
  return kReserved.count(key) > 0;
}

// True when at least one key filters rows: {"_limit": 10} has no condition, {"_limit": 10, "name":
// "x"} has one. UpdateAll uses this to choose between a filtered and a whole-table update.
bool hasCondition(const model::DBM& query) {
  for (const auto& [key, value] : query) {
    if (!reservedKey(key)) return true;
  }
  return false;
}

// A transaction that rolls back when it goes out of scope uncommitted, on
// an error return or an exception alike.
class txGuard {
 public:
  explicit txGuard(velmar::DBPtr tx) : tx_(std::move(tx)) {}
  ~txGuard() {
    if (!done_) (void)tx_->Rollback();
  }
  txGuard(const txGuard&) = delete;
  txGuard& operator=(const txGuard&) = delete;

  const velmar::DBPtr& tx() const { return tx_; }
  base::Error Commit() {
    // Set before the commit runs, so the destructor does not roll back after a Commit that failed.
    done_ = true;
    return tx_->Commit()->Error;
  }

 private:
  velmar::DBPtr tx_;
  bool done_ = false;
};

// The record's schema on handle's cache, or null when it does not parse.
std::shared_ptr<velmar::schema::Schema> schemaOf(const velmar::DBPtr& handle,
                                                 const model::DBObject& record) {
  std::shared_ptr<velmar::schema::Schema> s;
  // Parsing uses the handle's own cache and naming settings, so the column names found are the
  // ones its statements use.
  const velmar::Config& c = *handle->Config;
  if (velmar::schema::Parse(&record.Type(), *c.cacheStore, c.NamingStrategy, c.AutoEmbedd,
                            c.UseJSONTags, &s)) {
    return nullptr;
  }
  return s;
}

// The column map of a record for an UPDATE: its fields by json name (or
// field name) without the identifier, each key then named by the column
// the record's schema gives that field, so records whose json names are
// not their column names update too.
base::Error updateMap(const velmar::DBPtr& handle, const model::DBObject& record,
                      Dynamic::Object* out) {
  Dynamic::Object fields;
  if (base::Error err = objectToMap(record, &fields)) return err;
  // The identifier must not end up in the SET list. It is dropped here under its usual names, and
  // again below for a field whose json name differs but whose column is "id".
  fields.erase("_id");
  fields.erase("id");
  auto s = schemaOf(handle, record);
  Dynamic::Object columns;
  for (auto& [key, value] : fields) {
    std::string column = key;
    if (s) {
      // For example, a json name "userName" on a field with column "user_name" is stored under
      // "user_name". A key the schema does not know, or a record without a schema, keeps its name
      // as it is.
      if (const velmar::schema::Field* f = s->LookUpField(key); f && !f->DBName.empty()) {
        column = f->DBName;
      }
    }
    if (column == "id") continue;
    columns[column] = std::move(value);
  }
  *out = std::move(columns);
  return {};
}

// Sets the column's field of the record (found by column or field name)
// to value; does nothing for a column the record does not have.
void setColumn(const velmar::schema::Schema& s, const model::DBObject& record,
               const std::string& column, const velmar::clause::Value& value) {
  // The identifier is not written here under either name, so a query or update that mentions it
  // cannot replace the record's own by this way.
  if (column == "id" || column == "_id") return;
  const velmar::schema::Field* f = s.LookUpField(column);
  if (f == nullptr || f->DBName.empty()) return;
  (void)f->Set(record.Value(), value);
}

// Every table name reaches the ORM, which reads a name with a blank as
// raw SQL: only plain identifiers pass.
base::Error checkTableName(const std::string& table) {
  // Only the verdict matters; the quoted form is dropped, because callers pass the plain name on.
  std::string quoted;
  if (base::Error err = sanitizeIdentifier(table, &quoted)) {
    return base::Errorf("invalid table name: %w", err);
  }
  return {};
}

}  // namespace

// Runs an UPDATE whose columns come from the assignments alone. They travel as a SET clause, since
// they may be expressions over the stored value, and the object given to Updates is empty so that
// it adds no columns.
velmar::DBPtr driver::updates(velmar::DBPtr stmt, const Assignments& assignments) {
  if (assignments.empty()) return stmt->Updates(Dynamic::Of(Dynamic::Object::Empty()));
  std::vector<velmar::clause::ExprPtr> set = {
      std::make_shared<velmar::clause::Set>(velmar::clause::Assignments(assignments))};
  return stmt->Clauses(set)->Updates(Dynamic::Of(Dynamic::Object::Empty()));
}

base::Error driver::Insert(const Context& ctx, const std::vector<DBObject>& rows) {
  if (rows.empty()) return {};
  std::string table;
  if (base::Error err = validateDBAndTable(rows[0], &table)) return err;
  // Every row is checked before the first one gets an ID or is written, so a nil record late in
  // the list stops the call without a partial insert.
  for (const DBObject& row : rows) {
    if (row.IsNil()) return ErrorNilObject;
    if (base::Error err = checkTableName(row.TableName())) return err;
  }
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  // Rows that share both table and record type, since one Create takes a single typed list.
  // Records a and c of one type for "users" and b for "logs" become two groups, {a, c} and {b},
  // and so two statements.
  struct group {
    std::string table;
    const reflect::TypeInfo* type;
    std::vector<DBObject> rows;
  };
  std::vector<group> groups;
  for (const DBObject& row : rows) {
    if (row.GetObjectID().empty()) row.SetObjectID(model::NewObjectID());
    const std::string name = row.TableName();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const group& g) {
      // Types are compared by the address of their TypeInfo. The search is linear, and rows keep
      // their order within a group.
      return g.table == name && g.type == &row.Type();
    });
    if (it == groups.end()) {
      groups.push_back({name, &row.Type(), {}});
      it = groups.end() - 1;
    }
    it->rows.push_back(row);
  }
  for (const group& g : groups) {
    // An error ends the loop, so later groups are not tried. This method opens no transaction
    // around the groups.
    if (base::Error err =
            session(handle, ctx)->Table(g.table)->Create(g.rows[0].ListOf(g.rows))->Error) {
      return err;
    }
  }
  return {};
}

base::Error driver::Delete(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  if (queries.size() > 1) return ErrorMultipleDBM;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  velmar::DBPtr stmt = session(handle, ctx)->Table(table);
  // A query, even an empty one, takes the place of the record's ID as the filter; the two are not
  // combined.
  if (queries.size() == 1) {
    if (base::Error err = translateQuery(stmt, queries[0], row, &stmt)) return err;
  } else if (!row.GetObjectID().empty()) {
    stmt = stmt->Where("id = ?", {row.GetObjectID().Hex()});
  }
  velmar::DBPtr r = stmt->Delete(recordValue(row));
  if (r->Error) return r->Error;
  // A delete that matches nothing is an error to the caller, not a quiet success.
  if (r->RowsAffected == 0) return utils::ErrNoRows;
  return {};
}

base::Error driver::Update(const Context& ctx, DBObject row, const std::vector<DBM>& queries) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  if (queries.size() > 1) return ErrorMultipleDBM;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  velmar::DBPtr stmt = session(handle, ctx)->Table(table);
  // The filter is chosen as in Delete, but a record with neither query nor ID is refused here
  // before any SQL runs.
  if (queries.size() == 1) {
    if (base::Error err = translateQuery(stmt, queries[0], row, &stmt)) return err;
  } else if (row.GetObjectID().empty()) {
    return base::New("no filter provided and object has no ID");
  } else {
    stmt = stmt->Where("id = ?", {row.GetObjectID().Hex()});
  }
  // Every column of the record on what the conditions select, never an
  // insert: an update that matches nothing reports it.
  velmar::DBPtr r = stmt->Select("*")->Updates(recordValue(row));
  if (r->Error) return r->Error;
  if (r->RowsAffected == 0) return utils::ErrNoRows;
  return {};
}

// Works in two modes inside one transaction. With a query, the columns of rows[0] are written to
// every row that matches, and the other records are only checked for nil. Without one, each record
// updates the row with its own ID.
base::Error driver::BulkUpdate(const Context& ctx, const std::vector<DBObject>& rows,
                               const std::vector<DBM>& queries) {
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  if (rows.empty()) return ErrorEmptyRow;
  if (queries.size() > 1) return ErrorMultipleDBM;
  for (const DBObject& row : rows) {
    if (row.IsNil()) return ErrorNilObject;
  }
  velmar::DBPtr begun = session(handle, ctx)->Begin();
  if (begun->Error) return begun->Error;
  // From here on, each return before Commit rolls the transaction back, including the early
  // successes that had nothing to write.
  txGuard guard(begun);
  // The first record's table serves the whole call; the table names of later records are not read.
  const std::string table = rows[0].TableName();
  if (table.empty()) return ErrorEmptyTableName;
  if (base::Error err = checkTableName(table)) return err;

  if (queries.size() == 1) {
    Dynamic::Object columns;
    if (base::Error err = updateMap(handle, rows[0], &columns)) return err;
    if (columns.empty()) return {};
    velmar::DBPtr stmt = guard.tx()->Table(table);
    for (const auto& [key, value] : queries[0]) {
      if (reservedKey(key)) continue;
      // "$or" holds a list of alternatives instead of a column value, so it goes to translateQuery
      // as a query of its own and the result joins the conditions gathered so far.
      if (key == "$or") {
        if (base::Error err = translateQuery(stmt, DBM{{key, value}}, rows[0], &stmt)) return err;
        continue;
      }
      std::string column;
      const std::string name = idColumn(key);
      size_t start = 0;
      // Quotes each part of a dotted name by itself. For "users.name" the first pass takes the
      // five characters before the dot and sets start to 6; the second finds no dot, takes "name"
      // and ends the loop.
      while (true) {
        size_t dot = name.find('.', start);
        column += quoteCatalogName(
            std::string_view(name).substr(start, dot == name.npos ? name.npos : dot - start));
        if (dot == name.npos) break;
        column.push_back('.');
        start = dot + 1;
      }
      stmt = stmt->Where(column + " = ?", {velmar::clause::Value(value)});
    }
    // The affected count is not looked at in this mode, so a query that matches nothing still
    // commits and succeeds.
    if (base::Error err = stmt->Updates(Dynamic::Of(std::move(columns)))->Error) return err;
  } else {
    for (const DBObject& row : rows) {
      // A record without an ID has no row to address and is passed over.
      if (row.GetObjectID().empty()) continue;
      Dynamic::Object columns;
      if (base::Error err = updateMap(handle, row, &columns)) return err;
      if (columns.empty()) continue;
      velmar::DBPtr r = guard.tx()
                            ->Table(table)
                            ->Where("id = ?", {row.GetObjectID().Hex()})
                            ->Updates(Dynamic::Of(std::move(columns)));
      if (r->Error) return r->Error;
      // One record without a matching row undoes the updates of the records before it, because the
      // guard rolls back on this return.
      if (r->RowsAffected == 0) return utils::ErrNoRows;
    }
  }
  return guard.Commit();
}

base::Error driver::UpdateAll(const Context& ctx, DBObject row, const DBM& query,
                              const DBM& update) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  // Nothing to assign is a success, decided before a handle is needed or a transaction begins.
  if (update.empty()) return {};
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  velmar::DBPtr begun = session(handle, ctx)->Begin();
  if (begun->Error) return begun->Error;
  txGuard guard(begun);
  velmar::DBPtr stmt = guard.tx()->Table(table);
  if (hasCondition(query)) {
    if (base::Error err = translateQuery(stmt, query, row, &stmt)) return err;
  } else {
    // A query that is empty or holds reserved keys alone is not translated. The flag marks the
    // missing condition as intended, on this statement's session only.
    velmar::Session global;
    global.AllowGlobalUpdate = true;
    stmt = stmt->Session(global);
  }
  Assignments assignments;
  if (base::Error err = applyMongoUpdateOperators(stmt, update, &stmt, &assignments)) return err;
  // A document such as {"$set": {}} passes the check above yet yields no assignment, so it ends
  // here as a success without an UPDATE.
  if (assignments.empty()) return {};
  velmar::DBPtr r = updates(stmt, assignments);
  if (r->Error) return r->Error;
  if (r->RowsAffected == 0) return utils::ErrNoRows;
  return guard.Commit();
}

// Tries the update first and inserts only when it affected no row, all in one transaction. On
// success the record holds the re-read row or the inserted one.
base::Error driver::Upsert(const Context& ctx, DBObject row, const DBM& query, const DBM& update) {
  std::string table;
  if (base::Error err = validateDBAndTable(row, &table)) return err;
  velmar::DBPtr handle = db();
  if (!handle) return ErrorSessionClosed;
  velmar::DBPtr begun = session(handle, ctx)->Begin();
  if (begun->Error) return begun->Error;
  txGuard guard(begun);
  // Kept because both the re-read and the insert path write into row; a caller that came with an
  // ID gets the same one back.
  const model::ObjectID original = row.GetObjectID();

  velmar::DBPtr stmt = guard.tx()->Table(table);
  if (base::Error err = translateQuery(stmt, query, row, &stmt)) return err;
  Assignments assignments;
  if (base::Error err = applyMongoUpdateOperators(stmt, update, &stmt, &assignments)) return err;
  velmar::DBPtr r = updates(stmt, assignments);
  if (r->Error) return r->Error;
  if (r->RowsAffected > 0) {
    // Read through the open transaction, which sees the update before it is committed.
    if (base::Error err = fetchUpdatedRow(guard.tx(), table, query, row)) return err;
    if (!original.empty()) row.SetObjectID(original);
    return guard.Commit();
  }

  // No row matched: insert one as a document store would, from the
  // query's equality fields and the update's operators ("$inc" counting
  // from zero, "$currentDate" the current time, ...).
  Assignments inserted;
  if (base::Error err = mongoUpsertInsertValues(update, &inserted)) return err;
  // Has to run before the clone, so that what it does to row is carried over into the copy.
  if (base::Error err = ensureID(original, row, query)) return err;
  // The query and update fields are merged into a copy, and row takes them over only after Create
  // has succeeded.
  model::DBObject fresh = cloneDBObject(row);
  if (fresh.IsNil()) return base::New("upsert: record cannot be copied");
  mergeQueryFields(fresh, query);
  applySetOperatorToObject(fresh, update);
  if (auto s = schemaOf(handle, fresh)) {
    for (const auto& [key, value] : query) {
      // Only plain equality says what a new row should hold. Keys such as "_limit" or "$or" are
      // skipped, and so is a document value such as {"$gt": 5}, which gives a range and no value.
      if (key.starts_with("_") || key.starts_with("$") || asDocument(value) != nullptr) continue;
      setColumn(*s, fresh, key, velmar::clause::Value(value));
    }
    // Written after the query's fields, so the update wins on a shared column: query {"name": "a"}
    // with {"$set": {"name": "b"}} inserts "b".
    for (const auto& [column, value] : inserted) setColumn(*s, fresh, column, value);
  }
  if (base::Error err = guard.tx()->Table(table)->Create(recordValue(fresh))->Error) return err;
  copyStructValues(fresh, row);
  if (!original.empty()) row.SetObjectID(original);
  return guard.Commit();
}

// Loads the first row that the query selects into record, overwriting it in place. Upsert passes
// its transaction as tx.
base::Error driver::fetchUpdatedRow(velmar::DBPtr tx, const std::string& table, const DBM& query,
                                    const model::DBObject& record) const {
  velmar::DBPtr stmt = tx->Table(table);
  if (base::Error err = translateQuery(stmt, query, record, &stmt)) return err;
  return stmt->First(recordValue(record))->Error;
}

}  // namespace norq::persistent::internal::driver::postgres
