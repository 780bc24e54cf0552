// OldApiDefinition: the older stored form of an API record, read from
// "vorl_apis" only to convert older OpenAPI definitions; never stored as a
// record of its own.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "gateway/apidef/api_definition.h"
#include "models/api_definition.h"
#include "models/oas.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::models {

struct OldApiDefinition {
  // The embedded classic definition (Go's anonymous field).
  gateway::apidef::APIDefinition APIDefinition;
  reflect::Ptr<models::OldOAS> OAS;
  reflect::Slice<persistent::model::ObjectID> UserGroupOwners;
  reflect::Slice<persistent::model::ObjectID> UserOwners;

  std::string TableName() const { return std::string(kAPIDefinitionTable); }
  persistent::model::ObjectID GetObjectID() const { return this->APIDefinition.Id; }
  void SetObjectID(const persistent::model::ObjectID& id) { this->APIDefinition.Id = id; }
};
NORQ_RECORD(OldApiDefinition, "models",
            (APIDefinition, R"(bson:",inline" json:"api_definition,inline")", Embedded),
            (OAS, R"(bson:"oas,omitempty" json:"oas,omitempty")"),
            (UserGroupOwners, R"(bson:"user_group_owners" json:"user_group_owners")"),
            (UserOwners, R"(bson:"user_owners" json:"user_owners")"));
NORQ_RECORD_EXTERN(OldApiDefinition)

}  // namespace norq::models
