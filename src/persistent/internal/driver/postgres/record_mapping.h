// The PostgreSQL driver's record mapping: records to column maps
// (objectToMap, convertValue), the collection name of any value, setting
// fields by document key, and the copies that Upsert's insert path makes.
//
// Thread-safety: pure functions over the values they are given; a record
// passed in must not be used by another thread during the call.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "persistent/model/db_object.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "reflect/dynamic.h"

namespace norq::persistent::internal::driver::postgres {

// A record's fields keyed by their json names (the field name without
// one), each value through convertValue; embedded records nest. A nil
// value gives a nil map; a value that is not a record fails with an
// unsupported-type error.
base::Error objectToMap(const reflect::Dynamic& value, reflect::Dynamic::Object* out);
base::Error objectToMap(const model::DBObject& record, reflect::Dynamic::Object* out);
// One value as objectToMap stores it: lists become []interface{}, text
// keyed maps map[string]interface{}, records their column maps, times
// stay; channels and functions fail.
base::Error convertValue(const reflect::Dynamic& value, reflect::Dynamic* out);

// The collection a value names: a DBObject's TableName, a model's own
// table name, or its text field "Collection".
bool getCollectionName(const reflect::Dynamic& value, std::string* name);
bool getCollectionName(const model::DBObject& value, std::string* name);

// Sets the exported field toPascalCase(name) of the record behind target
// to value, assigning or converting; does nothing when it cannot.
void setField(const model::DBObject& target, std::string_view name, const reflect::Dynamic& value);
// "org_id" gives "OrgId": words split at "_", title-cased, joined.
std::string toPascalCase(std::string_view text);
// Copies every field of source into the field of the same name of target
// where the types assign or convert.
void copyStructValues(const model::DBObject& source, const model::DBObject& target);
// A new empty record of record's type holding only record's identifier.
model::DBObject cloneDBObject(const model::DBObject& record);
// Sets the query's plain keys (not "_...", "$or" or "id") into record.
void mergeQueryFields(const model::DBObject& record, const model::DBM& query);
// Sets the update's "$set" entries into record.
void applySetOperatorToObject(const model::DBObject& record, const model::DBM& update);
// Gives record its identifier: original when set, else the query's "id"
// text (24 hexadecimal digits, else an error), else a new one.
base::Error ensureID(const model::ObjectID& original, const model::DBObject& record,
                     const model::DBM& query);

}  // namespace norq::persistent::internal::driver::postgres
