/*
 * Turns a relationship into the foreign-key constraint it asks for. ParseConstraint first rules
 * out the cases that need none, then settles the name, the update and delete actions, and finally
 * the column pairs with the two schemas they connect. The helpers read the setting's text and
 * compare the key pairs of two relations.
 */
#include "velmar/schema/constraint.h"

#include "velmar/schema/schema.h"

namespace norq::velmar::schema {
namespace {

// Whether a name given before the first "," of the setting is a name of its
// own (letters, "-" and "_") rather than the first of the settings.
bool IsConstraintName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    // Digits, spaces and ":" fail, so "OnDelete:CASCADE" before a comma is read as a setting,
    // while "fk_named" is a name.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool SameReferences(const Relationship& a, const Relationship& b) {
  // Pairs are compared position by position, so the same pairs in another order count as
  // different.
  if (a.References.size() != b.References.size()) return false;
  for (size_t i = 0; i < a.References.size(); i++) {
    const Reference& x = *a.References[i];
    const Reference& y = *b.References[i];
    if (x.PrimaryKey != y.PrimaryKey || x.ForeignKey != y.ForeignKey ||
        x.PrimaryValue != y.PrimaryValue) {
      return false;
    }
  }
  return true;
}

std::string Setting(const TagSettings& s, const char* key) {
  auto it = s.find(key);
  return it == s.end() ? std::string() : it->second;
}

}  // namespace

std::optional<Constraint> ParseConstraint(const Relationship& rel) {
  std::string str = rel.Field ? Setting(rel.Field->TagSettings, "CONSTRAINT") : std::string();
  if (str == "-") return std::nullopt;

  if (rel.Type == BelongsTo && rel.FieldSchema != nullptr) {
    for (const auto& [name, other] : rel.FieldSchema->Relationships.Relations) {
      if (other && other->FieldSchema == rel.Schema && SameReferences(*other, rel)) {
        return std::nullopt;
      }
    }
  }

  Constraint c;
  size_t comma = str.find(',');
  // A name counts only when a comma follows it: "fk_named,OnDelete:RESTRICT" yields fk_named,
  // whereas a text without a comma gets the namer's name.
  if (comma != std::string::npos && IsConstraintName(std::string_view(str).substr(0, comma))) {
    c.Name = str.substr(0, comma);
  } else if (rel.Schema != nullptr && rel.Schema->namer) {
    c.Name = rel.Schema->namer->RelationshipFKName(rel);
  }
  TagSettings settings = ParseTagSetting(str, ",");
  c.OnUpdate = Setting(settings, "ONUPDATE");
  c.OnDelete = Setting(settings, "ONDELETE");
  c.Field = rel.Field;

  for (const auto& ref : rel.References) {
    // With a join table, only the pairs that lead back to rel's own model are kept; those of the
    // other side are skipped.
    if (ref->PrimaryKey == nullptr || (rel.JoinTable != nullptr && !ref->OwnPrimaryKey)) continue;
    c.ForeignKeys.push_back(ref->ForeignKey);
    c.References.push_back(ref->PrimaryKey);
    // When the referenced key is rel's own, the other model holds the foreign key and gets the
    // constraint; otherwise the direction is reversed.
    if (ref->OwnPrimaryKey) {
      c.Schema = ref->ForeignKey->Schema;
      c.ReferenceSchema = rel.Schema;
    } else {
      c.Schema = rel.Schema;
      c.ReferenceSchema = ref->PrimaryKey->Schema;
    }
  }
  return c;
}

}  // namespace norq::velmar::schema
