// Relationship and Relationships: the associations a model declares
// through fields that hold another model record (has-one, belongs-to,
// polymorphic has-one) or, when the field's annotation names the keys or a
// join table, a list of them (has-many, many-to-many); and the run-time
// operations the callback chains and the association calls use on them.
//
// A list-valued field is otherwise a "raw_json" column: only a list of
// records whose annotation carries FOREIGNKEY, REFERENCES, POLYMORPHIC or
// MANY2MANY is a relationship. The join model of a many-to-many relation is
// a described record registered under its join table name
// (RegisterJoinTable) before the declaring model is parsed; it must hold
// the key members the relation names.
//
// Record values are passed as a type and an address: one record, a
// pointer to one, or a slice or array of records or of pointers.
//
// Thread-safety: made while a model is parsed, then only read; the value
// operations may run on any number of threads, each on its own records.
// RegisterJoinTable belongs to start-up.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reflect/type_info.h"
#include "velmar/clause/expression.h"

namespace norq::velmar::schema {

struct Field;
struct Schema;

using RelationshipType = std::string;
inline const RelationshipType HasOne = "has_one";
inline const RelationshipType HasMany = "has_many";
inline const RelationshipType BelongsTo = "belongs_to";
inline const RelationshipType Many2Many = "many_to_many";
inline const RelationshipType has = "has";

struct Reference {
  Field* PrimaryKey = nullptr;
  std::string PrimaryValue;
  Field* ForeignKey = nullptr;
  bool OwnPrimaryKey = false;
};

struct Polymorphic {
  Field* PolymorphicID = nullptr;
  Field* PolymorphicType = nullptr;
  std::string Value;
};

struct Relationship {
  std::string Name;
  RelationshipType Type;
  schema::Field* Field = nullptr;
  std::shared_ptr<schema::Polymorphic> Polymorphic;
  std::vector<std::shared_ptr<Reference>> References;
  schema::Schema* Schema = nullptr;
  // Schemas of one cache refer to each other freely (a model may relate to
  // itself); the cache owns them all for as long as it lives.
  schema::Schema* FieldSchema = nullptr;
  schema::Schema* JoinTable = nullptr;
  std::vector<std::string> foreignKeys;
  std::vector<std::string> primaryKeys;

  // The conditions that select the related rows of the record or records
  // at v; the last one is the IN of the key columns.
  std::vector<clause::ExprPtr> ToQueryConditions(const reflect::TypeInfo& t, void* v) const;
};

struct Relationships {
  std::vector<std::shared_ptr<Relationship>> HasOne;
  std::vector<std::shared_ptr<Relationship>> BelongsTo;
  std::vector<std::shared_ptr<Relationship>> HasMany;
  std::vector<std::shared_ptr<Relationship>> Many2Many;
  std::map<std::string, std::shared_ptr<Relationship>> Relations;
};

// Records of the key text ToStringKey makes from their key values, and
// the distinct key rows in first-seen order.
using IdentityMap = std::map<std::string, std::vector<void*>>;
using KeyRows = std::vector<clause::List>;

// The key rows of the record or records at v over fields; records whose
// key values are all zero are left out, equal keys share one row.
std::pair<IdentityMap, KeyRows> GetIdentityFieldValuesMap(const reflect::TypeInfo& t, void* v,
                                                          const std::vector<Field*>& fields);
// The same over several values, merged (rows not de-duplicated across
// values).
std::pair<IdentityMap, KeyRows> GetIdentityFieldValuesMapFromValues(
    const std::vector<std::pair<const reflect::TypeInfo*, void*>>& values,
    const std::vector<Field*>& fields);
// The related records reached from the record or records at v along the
// relation path, as addresses of records of the last relation's model.
std::vector<void*> GetRelationsValues(const reflect::TypeInfo& t, void* v,
                                      const std::vector<std::shared_ptr<Relationship>>& rels);

// The IN operands over names of table: one column and the rows' first
// values, or the list of columns and the rows as tuples.
std::pair<clause::Value, clause::List> ToQueryValues(const std::string& table,
                                                     const std::vector<std::string>& names,
                                                     const KeyRows& rows);

// Makes the described record join_type the join model of every
// many-to-many relation whose MANY2MANY setting names table.
void RegisterJoinTable(const std::string& table, const reflect::TypeInfo& join_type);
// The join record registered under table, or null.
const reflect::TypeInfo* RegisteredJoinTable(const std::string& table);

// The value at p of type t with every pointer followed; null type when a
// pointer on the way is nil.
std::pair<const reflect::TypeInfo*, void*> Indirect(const reflect::TypeInfo* t, void* p);

}  // namespace norq::velmar::schema
