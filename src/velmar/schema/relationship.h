// Relationship and Relationships: the associations a model declares
// through fields that hold another model record.
//
// Thread-safety: made while a model is parsed, then only read.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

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
};

struct Relationships {
  std::vector<std::shared_ptr<Relationship>> HasOne;
  std::vector<std::shared_ptr<Relationship>> BelongsTo;
  std::vector<std::shared_ptr<Relationship>> HasMany;
  std::vector<std::shared_ptr<Relationship>> Many2Many;
  std::map<std::string, std::shared_ptr<Relationship>> Relations;
};

}  // namespace norq::velmar::schema
