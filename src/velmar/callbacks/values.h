// What the steps share to walk the values they write and read: the
// records of a statement's target, map destinations, aliases that hand a
// record stored inside another to a nested call, lists of such aliases,
// the conversions to and from the SQL client's values, and sending a
// statement on its pool.
//
// Thread-safety: plain functions over the caller's values.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reflect/dynamic.h"
#include "sql/rows.h"
#include "sql/value.h"
#include "velmar/clause/value.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

using Object = reflect::Dynamic::Object;

// A described value in place: its type and address, or null when absent.
struct Ref {
  const reflect::TypeInfo* type = nullptr;
  void* addr = nullptr;
  bool valid() const { return type != nullptr && addr != nullptr; }
};

// A column reference, qualified with table when it is not empty.
inline clause::Column Col(std::string table, std::string name, std::string alias = "") {
  return clause::Column{
      .Table = std::move(table), .Name = std::move(name), .Alias = std::move(alias)};
}

bool IsList(const reflect::TypeInfo* t);
bool IsRecord(const reflect::TypeInfo* t);
// The value with every pointer (and interface) followed.
Ref Deref(Ref r);
// The number of elements of a list, and element i as stored (not
// followed).
size_t Len(Ref list);
Ref At(Ref list, size_t i);
// A value that refers to the storage at r without owning it; the caller
// keeps the storage alive while the value is used.
reflect::Dynamic Alias(Ref r);
// A list of aliases, one per record, as []interface{}.
reflect::Dynamic AliasList(const std::vector<Ref>& records);

// The map (or list of maps) that v holds, pointers followed; null when v
// holds another kind.
Object* AsMap(const clause::Value& v);
reflect::Slice<Object>* AsMapList(const clause::Value& v);

// The value that a create or update writes for field f of rec, and whether
// it is zero. A JSON column whose value cannot be encoded gives false and
// records the encoder's failure on db, so the statement is not sent
// instead of storing NULL.
bool WrittenValueOf(DB& db, const schema::Field& f, const void* rec, clause::Value* value,
                    bool* zero);

// The client layer's value as the ORM's, by its own kind.
clause::Value FromSQL(const sql::Value& v);

// Sends the statement's text with its variables on its pool; QueryRows
// with the statement's context or the one given.
base::Error Exec(Statement& stmt, sql::Result* out);
base::Error QueryRows(Statement& stmt, sql::Rows* out);
base::Error QueryRows(Statement& stmt, const base::Context& ctx, sql::Rows* out);

// A fresh list of references to records of schema s ([]*T) for a nested
// query to read into; an error when the model was not registered.
base::Error MakeSlice(const schema::Schema& s, reflect::Dynamic* out);
// A fresh zero record of the model type.
reflect::Dynamic NewRecord(const schema::Schema& s);

}  // namespace norq::velmar::steps
