// RegisterModel<T>(): makes a record type's optional operations known to
// the schema parser before any handle parses it: those of
// utils::RegisterCapabilities (table name, database value and scan, data
// type) and the hooks, found as members of T:
//   base::Error BeforeCreate(velmar::DB& tx);   (AfterCreate, BeforeUpdate,
//   AfterUpdate, BeforeSave, AfterSave, BeforeDelete, AfterDelete,
//   AfterFind likewise)
// A member of a hook's name in any other form is reported when the model
// is parsed. RegisterJoinTable<T>(table) registers T as a model and as the
// join model of the many-to-many relations whose join table is table.
//
// Thread-safety: call at start-up, before the type is parsed.
#pragma once

#include <string>

#include "velmar/schema/relationship.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::schema {

#define NORQ_VELMAR_HOOK(bit, Name)                            \
  if constexpr (requires(T & t, ::norq::velmar::DB & db) {     \
                  { t.Name(db) } -> std::same_as<base::Error>; \
                }) {                                           \
    c.hooks |= 1u << (bit);                                    \
    c.hook_fns[bit] = [](void* v, ::norq::velmar::DB& db) {    \
      return static_cast<T*>(v)->Name(db);                     \
    };                                                         \
  } else if constexpr (requires { &T::Name; }) {               \
    c.wrong_hooks |= 1u << (bit);                              \
  }

template <class T>
void RegisterModel() {
  utils::Capabilities c = utils::DetectCapabilities<T>();
  // In the parser's order: BeforeCreate, AfterCreate, BeforeUpdate,
  // AfterUpdate, BeforeSave, AfterSave, BeforeDelete, AfterDelete,
  // AfterFind.
  NORQ_VELMAR_HOOK(0, BeforeCreate)
  NORQ_VELMAR_HOOK(1, AfterCreate)
  NORQ_VELMAR_HOOK(2, BeforeUpdate)
  NORQ_VELMAR_HOOK(3, AfterUpdate)
  NORQ_VELMAR_HOOK(4, BeforeSave)
  NORQ_VELMAR_HOOK(5, AfterSave)
  NORQ_VELMAR_HOOK(6, BeforeDelete)
  NORQ_VELMAR_HOOK(7, AfterDelete)
  NORQ_VELMAR_HOOK(8, AfterFind)
  if constexpr (std::is_class_v<T> && !reflect::detail::kIsBuiltin<T>) {
    c.slice_type = [] { return &reflect::TypeOf<reflect::Slice<reflect::Ptr<T>>>(); };
  }
  utils::SetCapabilities(reflect::TypeOf<T>(), c);
}

// Registers the record T as a model (RegisterModel) and as the join model
// of the many-to-many relations whose join table is named table.
template <class T>
void RegisterJoinTable(const std::string& table) {
  RegisterModel<T>();
  RegisterJoinTable(table, reflect::TypeOf<T>());
}

#undef NORQ_VELMAR_HOOK

}  // namespace norq::velmar::schema
