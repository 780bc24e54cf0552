// The insert half of an upsert's update document: the value each column
// starts from when no row matched, as a document store gives a new
// document. The update half (the assignments on a matched row) is the
// driver's applyMongoUpdateOperators (postgres_driver.h), defined beside
// this in update_operators.cpp.
//
// Thread-safety: pure functions; reentrant (the current time is read).
#pragma once

#include "base/error.h"
#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/model/dbm.h"

namespace norq::persistent::internal::driver::postgres {

// Column to first value for an inserted row: "$set", "$inc", "$min" and
// "$max" start from their operand, "$mul" from a zero of the operand's
// kind, "$unset" from NULL, "$currentDate" from the current time, and a
// plain key from its value. Fails like applyMongoUpdateOperators ("unsupported
// operator: " and the key; "invalid identifier: %s" for a column the update
// half would write into SQL text).
base::Error mongoUpsertInsertValues(const model::DBM& update, Assignments* values);

}  // namespace norq::persistent::internal::driver::postgres
