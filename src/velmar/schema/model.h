// RegisterModel<T>(): records what the description of the record T cannot
// carry: the list of references to it ([]*T) that preloading reads into.
// A model's other operations (table name, hooks, database value and scan)
// come from its description (utils/capabilities.h). RegisterJoinTable<T>(
// table) registers T as a model and as the join model of the many-to-many
// relations whose join table is table.
//
// Thread-safety: call at start-up, before the type is parsed.
#pragma once

#include <string>

#include "velmar/schema/relationship.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::schema {

template <class T>
void RegisterModel() {
  utils::SetSliceType(reflect::TypeOf<T>(),
                      [] { return &reflect::TypeOf<reflect::Slice<reflect::Ptr<T>>>(); });
}

// Registers the record T as a model (RegisterModel) and as the join model
// of the many-to-many relations whose join table is named table.
template <class T>
void RegisterJoinTable(const std::string& table) {
  RegisterModel<T>();
  RegisterJoinTable(table, reflect::TypeOf<T>());
}

}  // namespace norq::velmar::schema
