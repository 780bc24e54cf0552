// The hook steps: they call the model's BeforeSave, BeforeCreate, ...,
// AfterFind operations (found by name, utils/capabilities.h) on the
// records of a call, with a session that shares the call's connection.
//
// Thread-safety: each runs on the instance of one call.
#pragma once

#include <functional>

#include "velmar/callbacks/values.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// Calls visit with the whole target first; when it calls nothing, with
// each element of a list (CurDestIndex giving its index) or the record.
// visit answers whether the value implemented a hook it looked for.
void callMethod(DB& db, const std::function<bool(Ref value, DB& tx)>& visit);

void BeforeCreate(DB& db);
void AfterCreate(DB& db);
void BeforeUpdate(DB& db);
void AfterUpdate(DB& db);
void BeforeDelete(DB& db);
void AfterDelete(DB& db);
// "velmar:after_query": AfterFind, only when rows were read.
void AfterQuery(DB& db);

}  // namespace norq::velmar::steps
