// Association saving: before the main INSERT or UPDATE the belongs-to
// records are inserted and their keys copied into the owners; after it the
// has-one and has-many records get the owners' keys and are inserted, and
// many-to-many records are inserted with their join rows. One nested
// INSERT per relation, on the call's connection and inside its
// transaction.
//
// Thread-safety: each runs on the instance of one call; it writes into the
// caller's records.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "velmar/clause/value.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/schema/relationship.h"

namespace norq::velmar {
class DB;
class Statement;
}  // namespace norq::velmar

namespace norq::velmar::schema {
struct Schema;
}  // namespace norq::velmar::schema

namespace norq::velmar::steps {

// "velmar:save_before_associations" of the create (create set) or update
// chain.
std::function<void(DB&)> SaveBeforeAssociations(bool create);
// "velmar:save_after_associations".
std::function<void(DB&)> SaveAfterAssociations(bool create);

// Inserts values (the associated records) under the conflict clause of
// onConflictOption; returns the handle's error afterwards.
base::Error saveAssociations(DB& db, const schema::Relationship& rel, const clause::Value& values,
                             const std::map<std::string, bool>& selectColumns, bool restricted,
                             const std::vector<std::string>& defaultUpdatingColumns);
clause::OnConflict onConflictOption(const Statement& stmt, const schema::Schema& s,
                                    const std::map<std::string, bool>& selectColumns,
                                    bool restricted,
                                    const std::vector<std::string>& defaultUpdatingColumns);

}  // namespace norq::velmar::steps
