#include "velmar/schema/relationship.h"

#include "base/gofmt.h"
#include "velmar/schema/schema.h"

namespace norq::velmar::schema {
namespace {

Field* FindKey(const Schema& s, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (Field* f = s.LookUpField(n)) return f;
  }
  return nullptr;
}

// Pairs the primary key of `primary` with a foreign-key field of
// `foreign` named after the owner's name and key; true on success.
bool Guess(Relationship& rel, const Schema& primary, const Schema& foreign,
           const std::string& owner_name, bool own) {
  Field* pk = primary.PrioritizedPrimaryField;
  if (pk == nullptr) return false;
  Field* fk = nullptr;
  if (!rel.foreignKeys.empty()) {
    fk = FindKey(foreign, rel.foreignKeys);
  } else {
    std::vector<std::string> names = {owner_name + pk->Name};
    if (primary.PrimaryFields.size() == 1) {
      names.push_back(owner_name + "Id");
      names.push_back(foreign.namer ? foreign.namer->ColumnName(foreign.Table, owner_name + "ID")
                                    : "");
    }
    fk = FindKey(foreign, names);
  }
  if (fk == nullptr || fk == pk) return false;
  if (!rel.primaryKeys.empty()) {
    Field* named = FindKey(primary, rel.primaryKeys);
    if (named == nullptr) return false;
    pk = named;
  }
  rel.References.push_back(std::make_shared<Reference>(Reference{pk, "", fk, own}));
  return true;
}

}  // namespace

// Decides what association a record-valued field is: has-one (the related
// model holds this one's key) or belongs-to (this model holds the related
// one's key). List-valued fields always have a data type of their own, so
// has-many and many-to-many never arise from a model's fields.
base::Error parseRelation(Schema& s, Field& field) {
  auto rel = std::make_shared<Relationship>();
  rel->Name = field.Name;
  rel->Field = &field;
  rel->Schema = &s;
  rel->foreignKeys =
      toColumns(field.TagSettings.count("FOREIGNKEY") ? field.TagSettings["FOREIGNKEY"] : "");
  rel->primaryKeys =
      toColumns(field.TagSettings.count("REFERENCES") ? field.TagSettings["REFERENCES"] : "");

  std::shared_ptr<Schema> related;
  if (base::Error e = getOrParse(field.IndirectFieldType, *s.cacheStore, s.namer, s.AutoEmbedd,
                                 s.UseJSONTags, &related)) {
    s.err = e;
    return e;
  }
  rel->FieldSchema = related.get();
  bool self = related.get() == &s;
  // A model that points at its own kind is guessed as belongs-to first.
  bool found = false;
  if (!self && Guess(*rel, s, *related, s.Name, true)) {
    rel->Type = has;
    found = true;
  } else if (Guess(*rel, *related, s, field.Name, false)) {
    rel->Type = BelongsTo;
    found = true;
  } else if (self && Guess(*rel, s, *related, s.Name, true)) {
    rel->Type = has;
    found = true;
  }
  if (!found) {
    s.err = base::Errorf(
        "invalid field found for struct %v's field %s: define a valid foreign key for relations or "
        "implement the Valuer/Scanner interface",
        s.String(), field.Name);
    return s.err;
  }
  if (rel->Type == has) {
    if (!self && field.OwnerSchema == nullptr) {
      related->Relationships.Relations["_" + s.Name + "_" + rel->Name] = rel;
    }
    rel->Type = HasOne;
    s.Relationships.HasOne.push_back(rel);
  } else {
    s.Relationships.BelongsTo.push_back(rel);
  }
  s.Relationships.Relations[rel->Name] = rel;
  return base::Error();
}

}  // namespace norq::velmar::schema
