// Association: the related records of one relation of a model, found,
// counted, appended, replaced, deleted and cleared, keeping the database
// and the caller's records in step. Made by DB::Association on a handle
// whose model is the owner (one record or a list of records); the owners'
// relation fields are written in place, so the caller sees the saved
// records.
//
// Thread-safety: an Association belongs to the thread of its handle and
// changes that handle's statement. SetupJoinTable changes parsed models
// every handle of the schema cache shares: run it at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "velmar/clause/value.h"
#include "velmar/db.h"
#include "velmar/schema/relationship.h"
#include "velmar/statement.h"

namespace norq::velmar {

class Association {
 public:
  DBPtr DB;
  std::shared_ptr<schema::Relationship> Relationship;
  // The first failure; every operation returns it at once while it is set.
  base::Error Error;

  base::Error Find(clause::Value out, clause::List conds = {});
  base::Error Append(clause::List values);
  base::Error Replace(clause::List values);
  base::Error Delete(clause::List values);
  base::Error Clear();
  int64_t Count();

 private:
  friend class velmar::DB;
  struct assignBack {
    void* Source;
    int Index;
    // The caller's value that receives the saved record.
    const reflect::TypeInfo* DestType;
    void* Dest;
  };

  base::Error saveAssociation(bool clear, const clause::List& values);
  DBPtr buildCondition();
  void appendToRelations(void* owner, const clause::Value& value, bool clear,
                         std::vector<assignBack>& backs);
  // The owners as the association found them (the statement's target
  // changes once a finishing call runs on the handle).
  velmar::ReflectValue owner_;
};

}  // namespace norq::velmar
