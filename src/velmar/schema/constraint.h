// Constraint and ParseConstraint: the foreign-key constraint a relationship
// asks the migrator for, read from the declaring field's CONSTRAINT setting
// and the relationship's key pairs.
//
// Thread-safety: ParseConstraint only reads published schemas and may run
// concurrently; a Constraint is a plain value whose schema and field
// pointers live as long as the schema cache that holds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velmar/schema/relationship.h"

namespace norq::velmar::schema {

struct Constraint {
  std::string Name;
  schema::Field* Field = nullptr;
  // The model whose table gets the constraint.
  schema::Schema* Schema = nullptr;
  std::vector<schema::Field*> ForeignKeys;
  // The model whose table is referenced.
  schema::Schema* ReferenceSchema = nullptr;
  // Pairwise with ForeignKeys.
  std::vector<schema::Field*> References;
  std::string OnDelete;
  std::string OnUpdate;
};

// The constraint rel defines, or none: a CONSTRAINT setting of "-" asks
// for none, and a belongs-to relation whose related model has the same
// relation back leaves the constraint to that reverse relation.
std::optional<Constraint> ParseConstraint(const Relationship& rel);

}  // namespace norq::velmar::schema
