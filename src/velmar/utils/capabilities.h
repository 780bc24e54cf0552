// Capabilities: the optional operations of a described type that the ORM
// looks for: the database-value operation (Go's driver.Valuer), the
// database-scan operation (sql.Scanner), a model's own table name (Tabler)
// and its own data type (VelmarDataType), the database type it chooses for
// the migrator (VelmarDBDataType), the hooks and the field-clause
// providers.
//
// They come from the type's description (reflect::TypeInfo::MethodByName),
// which finds members of T of these names; each counts in this form only:
//   base::Error Value(reflect::Dynamic* out) const;   // nil *out is NULL
//   base::Error Scan(const reflect::Dynamic& src);
//   std::string TableName() const;
//   std::string VelmarDataType() const;
//   std::string VelmarDBDataType(velmar::DB& db,
//                                const velmar::schema::Field& f) const;
//   base::Error BeforeCreate(velmar::DB& tx);   (AfterCreate, BeforeUpdate,
//   AfterUpdate, BeforeSave, AfterSave, BeforeDelete, AfterDelete,
//   AfterFind likewise)
//   utils::FieldClauses CreateClauses(const velmar::schema::Field& f) const;
//   (QueryClauses, UpdateClauses, DeleteClauses likewise)
// A hook's name in another form is reported when the model is parsed; any
// other name in another form offers nothing. No type needs registering for
// these; schema::RegisterModel adds what a description cannot carry (the
// list type that preloading reads into).
//
// Thread-safety: lookup and registration may run on any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::clause {
class Interface;
}  // namespace norq::velmar::clause

namespace norq::velmar::schema {
struct Field;
}  // namespace norq::velmar::schema

namespace norq::velmar::utils {

// The clauses a field's type adds to every statement of one kind.
using FieldClauses = std::vector<std::shared_ptr<const clause::Interface>>;

// Every operation takes the receiver first; one that changes it (Scan, the
// hooks) must be given a value that may change.
struct Capabilities {
  base::Error (*value)(const void* v, reflect::Dynamic* out) = nullptr;
  base::Error (*scan)(const void* v, const reflect::Dynamic& src) = nullptr;
  std::string (*table_name)(const void* v) = nullptr;
  std::string (*velmar_data_type)(const void* v) = nullptr;
  std::string (*velmar_db_data_type)(const void* v, DB& db, const schema::Field& f) = nullptr;
  // Hook flags and wrong-form hook names, by bit in the parser's order:
  // BeforeCreate, AfterCreate, BeforeUpdate, AfterUpdate, BeforeSave,
  // AfterSave, BeforeDelete, AfterDelete, AfterFind; and the hooks
  // themselves by the same positions.
  unsigned hooks = 0;
  unsigned wrong_hooks = 0;
  base::Error (*hook_fns[9])(const void* v, DB& db) = {};
  FieldClauses (*create_clauses)(const void* v, const schema::Field& f) = nullptr;
  FieldClauses (*query_clauses)(const void* v, const schema::Field& f) = nullptr;
  FieldClauses (*update_clauses)(const void* v, const schema::Field& f) = nullptr;
  FieldClauses (*delete_clauses)(const void* v, const schema::Field& f) = nullptr;
  // The list of references to the type ([]*T) that preloading reads into;
  // set by schema::RegisterModel.
  const reflect::TypeInfo* (*slice_type)() = nullptr;
};

// The capabilities of t, taken from its description once.
const Capabilities* CapabilitiesOf(const reflect::TypeInfo& t);
// Records the list type []*T of the record t (slice_type).
void SetSliceType(const reflect::TypeInfo& t, const reflect::TypeInfo* (*slice_type)());

// The database value of v when its type (or, for a pointer, the pointee's)
// offers one; false when it offers none.
bool DatabaseValue(const reflect::Dynamic& v, reflect::Dynamic* out, base::Error* err);

}  // namespace norq::velmar::utils
