// Capabilities: the optional operations of a described type that the ORM
// looks for and the record description does not carry: the database-value
// operation (Go's driver.Valuer), the database-scan operation (sql.Scanner),
// a model's own table name (Tabler) and its own data type
// (VelmarDataType), and the database type it chooses for the migrator
// (VelmarDBDataType).
//
// A type registers them once, before any handle parses it, with
// RegisterCapabilities<T>(), which finds these members of T:
//   base::Error Value(reflect::Dynamic* out) const;   // nil *out is NULL
//   base::Error Scan(const reflect::Dynamic& src);
//   std::string TableName() const;
//   std::string VelmarDataType() const;
//   std::string VelmarDBDataType(velmar::DB& db,
//                                const velmar::schema::Field& f) const;
//
// Thread-safety: registration and lookup may run on any thread.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::schema {
struct Field;
}  // namespace norq::velmar::schema

namespace norq::velmar::utils {

struct Capabilities {
  base::Error (*value)(const void* v, reflect::Dynamic* out) = nullptr;
  base::Error (*scan)(void* v, const reflect::Dynamic& src) = nullptr;
  std::string (*table_name)(const void* v) = nullptr;
  std::string (*velmar_data_type)(const void* v) = nullptr;
  std::string (*velmar_db_data_type)(const void* v, DB& db, const schema::Field& f) = nullptr;
  // Hook flags and wrong-form hook names, filled by the schema package.
  unsigned hooks = 0;
  unsigned wrong_hooks = 0;
  // The hooks themselves, by the flags' bit positions, and the list of
  // references to the type ([]*T) that preloading reads into; filled by
  // the schema package.
  base::Error (*hook_fns[9])(void* v, DB& db) = {};
  const reflect::TypeInfo* (*slice_type)() = nullptr;
};

// The capabilities registered for t, or null.
const Capabilities* CapabilitiesOf(const reflect::TypeInfo& t);
void SetCapabilities(const reflect::TypeInfo& t, const Capabilities& caps);

// The database value of v when its type (or, for a pointer, the pointee's)
// offers one; false when it offers none.
bool DatabaseValue(const reflect::Dynamic& v, reflect::Dynamic* out, base::Error* err);

template <class T>
Capabilities DetectCapabilities() {
  Capabilities c;
  if constexpr (requires(const T& t, reflect::Dynamic* d) {
                  { t.Value(d) } -> std::same_as<base::Error>;
                }) {
    c.value = [](const void* v, reflect::Dynamic* out) {
      return static_cast<const T*>(v)->Value(out);
    };
  }
  if constexpr (requires(T & t, const reflect::Dynamic& d) {
                  { t.Scan(d) } -> std::same_as<base::Error>;
                }) {
    c.scan = [](void* v, const reflect::Dynamic& src) { return static_cast<T*>(v)->Scan(src); };
  }
  if constexpr (requires(const T& t) {
                  { t.TableName() } -> std::convertible_to<std::string>;
                }) {
    c.table_name = [](const void* v) { return std::string(static_cast<const T*>(v)->TableName()); };
  }
  if constexpr (requires(const T& t) {
                  { t.VelmarDataType() } -> std::convertible_to<std::string>;
                }) {
    c.velmar_data_type = [](const void* v) {
      return std::string(static_cast<const T*>(v)->VelmarDataType());
    };
  }
  if constexpr (requires(const T& t, DB& db, const schema::Field& f) {
                  { t.VelmarDBDataType(db, f) } -> std::convertible_to<std::string>;
                }) {
    c.velmar_db_data_type = [](const void* v, DB& db, const schema::Field& f) {
      return std::string(static_cast<const T*>(v)->VelmarDBDataType(db, f));
    };
  }
  return c;
}

template <class T>
void RegisterCapabilities() {
  SetCapabilities(reflect::TypeOf<T>(), DetectCapabilities<T>());
}

}  // namespace norq::velmar::utils
