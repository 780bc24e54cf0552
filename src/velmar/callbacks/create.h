// The create step and the insert values: the INSERT of a record, a list of
// records, a map or a list of maps, with program-side defaults, automatic
// creation and update times, ON CONFLICT ... UpdateAll expanded into its
// assignments, and the values the database generated written back (the
// last insert identifier, or the RETURNING columns).
//
// Thread-safety: each runs on the instance of one call; it writes into the
// caller's records.
#pragma once

#include <functional>
#include <vector>

#include "velmar/callbacks/callbacks.h"
#include "velmar/callbacks/values.h"
#include "velmar/clause/write_clauses.h"

namespace norq::velmar {
class DB;
class Statement;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// The setting under which update times are refreshed even when set.
inline constexpr const char* kUpdateTrackTime = "velmar:update_track_time";

// The plain "velmar:create" step, using config's LastInsertIDReversed.
std::function<void(DB&)> Create(const Config& config);
// The "velmar:create" step of dialects that ask for RETURNING.
void CreateWithReturning(DB& db);

// How the create of a record takes its values: the fields of the columns
// it writes, in order (fields the database fills left out, Select and Omit
// applied), and what fills automatic times.
struct CreateColumns {
  DB* db = nullptr;
  std::vector<schema::Field*> fields;
  clause::Value now;
  bool updateTrackTime = false;

  // The value written for fields[i] of the record at rec: its own, or the
  // field's default or the time now, which are then also stored in the
  // record. A JSON column whose value cannot be encoded gives a null
  // value and records the encoder's failure on db.
  clause::Value ValueOf(size_t i, void* rec) const;
};

// The columns of stmt's schema that its create writes; consumes the
// update-time setting, as the create itself does.
CreateColumns CreateColumnsOf(Statement& stmt);

clause::Values ConvertToCreateValues(Statement& stmt);
clause::Values ConvertMapToValuesForCreate(Statement& stmt, const Object& mapValue);
clause::Values ConvertSliceOfMapToValuesForCreate(Statement& stmt,
                                                  const reflect::Slice<Object>& mapValues);

}  // namespace norq::velmar::steps
