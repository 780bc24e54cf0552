/*
 * Decides which association a field represents, pairs the key fields on both sides, and later uses
 * those pairs to query related records. parseRelation obtains the related schema and hands the
 * field to the polymorphic, many-to-many or guessing builder, which fills References and Type;
 * errors travel through the schema's err. ToQueryConditions then reads References together with
 * the key values that GetIdentityFieldValuesMap collects from loaded records. Join models sit in a
 * process-wide registry behind a mutex and must be registered before a many-to-many field that
 * names them is parsed.
 */
#include "velmar/schema/relationship.h"

#include <mutex>
#include <set>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "reflect/dynamic.h"
#include "velmar/clause/expr.h"
#include "velmar/schema/schema.h"
#include "velmar/utils/utils.h"

namespace norq::velmar::schema {

using reflect::Kind;

namespace {

// The order is the order of attempts: reguessOrErr moves from each level to the next until one
// fits or the list ends.
enum guessLevel { guessGuess, guessBelongs, guessEmbeddedBelongs, guessHas, guessEmbeddedHas };

// A missing setting reads as empty; HasSetting tells the two apart.
std::string Setting(const Field& f, const char* key) {
  auto it = f.TagSettings.find(key);
  return it == f.TagSettings.end() ? std::string() : it->second;
}

bool HasSetting(const Field& f, const char* key) {
  return f.TagSettings.find(key) != f.TagSettings.end();
}

clause::Column Col(std::string table, std::string name) {
  return clause::Column{std::move(table), std::move(name), "", false};
}

bool IsList(const reflect::TypeInfo* t) {
  return t->kind() == Kind::kSlice || t->kind() == Kind::kArray;
}

// A key's explicit type may carry clauses that belong to that key alone. Copying "bigint
// auto_increment" to a foreign key would make that column count up as well.
bool copyableDataType(const std::string& str) {
  const std::string lower = base::ToLowerASCII(str);
  return lower.find("auto_increment") == std::string::npos &&
         lower.find("primary key") == std::string::npos;
}

// The foreign key takes the type of the key it holds.
void AdoptKeyType(Field& foreign, const Field& primary) {
  if (copyableDataType(primary.DataType)) foreign.DataType = primary.DataType;
  foreign.VELMARDataType = primary.VELMARDataType;
  // A size already set on the foreign key stays; 0 counts as unset.
  if (foreign.Size == 0) foreign.Size = primary.Size;
}

// Upper-cases the first letter of every word; a word starts after any
// ASCII character that is not a letter, digit or underscore.
std::string TitleCase(const std::string& s) {
  std::string out = s;
  bool start = true;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    bool word = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                u == '_' || u >= 0x80;
    if (start) c = base::ToUpperASCII(c);
    // Underscores count as part of a word, so "user_id" gives "User_id" while "user-id" gives
    // "User-Id".
    start = !word;
  }
  return out;
}

std::mutex& JoinTablesMu() {
  static std::mutex mu;
  return mu;
}

// Callers must hold JoinTablesMu. The map is made on first use, so registration from static
// initialisers works, and it is never destroyed.
std::map<std::string, const reflect::TypeInfo*>& JoinTables() {
  static auto* m = new std::map<std::string, const reflect::TypeInfo*>();
  return *m;
}

void guessRelation(Schema& s, Relationship& rel, Field& field, guessLevel cgl);

// Goes on to the level after cgl, or records an error in s when none is left. Each call moves
// forward, so the recursion with guessRelation ends.
void reguessOrErr(Schema& s, Relationship& rel, Field& field, guessLevel cgl) {
  switch (cgl) {
    case guessGuess:
      return guessRelation(s, rel, field, guessBelongs);
    case guessBelongs:
      return guessRelation(s, rel, field, guessEmbeddedBelongs);
    case guessEmbeddedBelongs:
      return guessRelation(s, rel, field, guessHas);
    case guessHas:
      return guessRelation(s, rel, field, guessEmbeddedHas);
    case guessEmbeddedHas:
      break;
  }
  s.err = base::Errorf(
      "invalid field found for struct %v's field %s: define a valid foreign key for relations or "
      "implement the Valuer/Scanner interface",
      s.String(), field.Name);
}

// Tests one reading of the field: which side holds the primary key and which the foreign key. A
// reading that does not fit is handed to reguessOrErr before anything is changed, so failed
// attempts leave no references behind.
void guessRelation(Schema& s, Relationship& rel, Field& field, guessLevel cgl) {
  guessLevel gl = cgl;
  // A record that refers to its own type is first read as belongs-to, others as has. Failures pass
  // on cgl, not gl, so an opening guess of has still goes on to belongs-to.
  if (cgl == guessGuess) gl = field.Schema == rel.FieldSchema ? guessBelongs : guessHas;

  Schema* primary = &s;
  Schema* foreign = rel.FieldSchema;
  switch (gl) {
    case guessBelongs:
      // In belongs-to the roles are swapped: this schema holds the foreign key and the related
      // record the key it refers to.
      primary = rel.FieldSchema;
      foreign = &s;
      break;
    case guessEmbeddedBelongs:
      // The embedded levels put the field's owner in the place of s, so without an owner they are
      // passed over.
      if (field.OwnerSchema == nullptr) return reguessOrErr(s, rel, field, cgl);
      primary = rel.FieldSchema;
      foreign = field.OwnerSchema;
      break;
    case guessEmbeddedHas:
      if (field.OwnerSchema == nullptr) return reguessOrErr(s, rel, field, cgl);
      primary = field.OwnerSchema;
      foreign = rel.FieldSchema;
      break;
    default:
      break;
  }

  std::vector<Field*> foreignFields;
  if (!rel.foreignKeys.empty()) {
    for (const std::string& name : rel.foreignKeys) {
      // A named foreign key must exist on the side this reading takes as foreign.
      Field* ff = foreign->LookUpField(name);
      Field* pf = primary->LookUpField(name);
      bool isKeySame = false;
      for (const std::string& r : rel.primaryKeys) isKeySame = isKeySame || r == name;
      // A name found on both sides does not show who holds the key. If User and Company both have
      // CompanyID, reading User's Company field as has would also fit, so that reading is refused
      // and belongs-to gets its turn. Lists, self-references and names also given as references
      // are exempt.
      if (ff == nullptr || (pf != nullptr && &s == primary && primary != foreign && !isKeySame &&
                            !IsList(field.IndirectFieldType))) {
        return reguessOrErr(s, rel, field, cgl);
      }
      foreignFields.push_back(ff);
    }
  } else {
    std::vector<Field*> candidates;
    if (!rel.primaryKeys.empty()) {
      for (const std::string& name : rel.primaryKeys) {
        if (Field* f = primary->LookUpField(name)) candidates.push_back(f);
      }
    } else {
      candidates = primary->PrimaryFields;
    }
    // Belongs-to looks for a key named after the field, the other readings for one named after the
    // record: a Company field in User leads to CompanyID in User, while a Card field read as has
    // leads to UserID in Card.
    std::string base = gl == guessBelongs ? field.Name : primary->Name;
    for (Field* cand : candidates) {
      std::vector<std::string> names = {base + cand->Name};
      // The general "ID" names apply only to a single key; with several, each key could settle on
      // the same field.
      if (candidates.size() == 1) {
        names.push_back(base + "ID");
        names.push_back(base + "Id");
        names.push_back(s.namer->ColumnName(foreign->Table, base + "ID"));
      }
      for (const std::string& n : names) {
        if (Field* f = foreign->LookUpField(n)) {
          foreignFields.push_back(f);
          // The first name found wins, so each key contributes at most one field.
          break;
        }
      }
    }
  }
  if (foreignFields.empty()) return reguessOrErr(s, rel, field, cgl);

  // Referenced keys are matched to foreignFields by position, so both lists must keep their order.
  std::vector<Field*> primaryFields;
  if (!rel.primaryKeys.empty()) {
    for (const std::string& name : rel.primaryKeys) {
      Field* pf = primary->LookUpField(name);
      if (pf == nullptr) return reguessOrErr(s, rel, field, cgl);
      primaryFields.push_back(pf);
    }
    // Fewer referenced keys than foreign keys leave a key unpaired.
    if (primaryFields.size() < foreignFields.size()) return reguessOrErr(s, rel, field, cgl);
  } else if (foreignFields.size() == 1 && primary->PrioritizedPrimaryField != nullptr) {
    // A lone foreign key refers to the prioritized primary key, even when the record has several
    // primary keys.
    primaryFields.push_back(primary->PrioritizedPrimaryField);
  } else if (primary->PrimaryFields.size() == foreignFields.size()) {
    // Composite keys pair in declaration order and need equal counts.
    primaryFields = primary->PrimaryFields;
  } else {
    return reguessOrErr(s, rel, field, cgl);
  }

  // Tells ToQueryConditions which side the loaded record stands on: true means its primary key
  // supplies the values, false its foreign key.
  bool own =
      (&s == primary && gl == guessHas) || (field.OwnerSchema == primary && gl == guessEmbeddedHas);
  for (size_t i = 0; i < foreignFields.size(); i++) {
    // From here on the reading is accepted, and the foreign field's own type is altered to suit
    // the key.
    AdoptKeyType(*foreignFields[i], *primaryFields[i]);
    rel.References.push_back(
        std::make_shared<Reference>(Reference{primaryFields[i], "", foreignFields[i], own}));
  }
  // has is provisional; parseRelation turns it into HasOne or HasMany.
  rel.Type = (gl == guessHas || gl == guessEmbeddedHas) ? has : BelongsTo;
}

// Ties the related record to s through two fields, one for the kind of owner and one for its key.
// With prefix "Owner" and table "users", OwnerType holds "users" and OwnerID the user's key.
void buildPolymorphicRelation(Schema& s, Relationship& rel, Field& field,
                              const std::string& prefix) {
  auto poly = std::make_shared<Polymorphic>();
  poly->Value = s.Table;
  // Looking with count first keeps operator[] from inserting a null entry for a missing field.
  poly->PolymorphicType = rel.FieldSchema->FieldsByName.count(prefix + "Type")
                              ? rel.FieldSchema->FieldsByName[prefix + "Type"]
                              : nullptr;
  poly->PolymorphicID = rel.FieldSchema->FieldsByName.count(prefix + "ID")
                            ? rel.FieldSchema->FieldsByName[prefix + "ID"]
                            : nullptr;
  if (HasSetting(field, "POLYMORPHICVALUE")) {
    std::string v = Setting(field, "POLYMORPHICVALUE");
    size_t b = v.find_first_not_of(" \t\n\r\v\f");
    size_t e = v.find_last_not_of(" \t\n\r\v\f");
    // The setting replaces the table name as the stored value, with surrounding white space
    // removed.
    poly->Value = b == std::string::npos ? "" : v.substr(b, e - b + 1);
  }
  rel.Polymorphic = poly;
  if (poly->PolymorphicType == nullptr) {
    s.err = base::Errorf("invalid polymorphic type %v for %v on field %s, missing field %s",
                         rel.FieldSchema->String(), s.String(), field.Name, prefix + "Type");
  }
  if (poly->PolymorphicID == nullptr) {
    s.err = base::Errorf("invalid polymorphic type %v for %v on field %s, missing field %s",
                         rel.FieldSchema->String(), s.String(), field.Name, prefix + "ID");
  }
  if (!s.err) {
    // This reference has no primary field; its constant becomes an equality condition in
    // ToQueryConditions.
    rel.References.push_back(
        std::make_shared<Reference>(Reference{nullptr, poly->Value, poly->PolymorphicType, false}));
    Field* key = s.PrioritizedPrimaryField;
    if (!rel.foreignKeys.empty()) {
      // There is one ID field to hold the key, so exactly one foreign key may be named, and it is
      // looked up in s, not in the related record.
      key = rel.foreignKeys.size() == 1 ? s.LookUpField(rel.foreignKeys[0]) : nullptr;
      if (key == nullptr) {
        s.err = base::Errorf("invalid polymorphic foreign keys %+v for %v on field %s",
                             rel.foreignKeys, s.String(), field.Name);
      }
    } else if (key == nullptr) {
      // Without a key field there is nothing the ID field could hold.
      s.err = base::Errorf("invalid polymorphic foreign keys %+v for %v on field %s",
                           rel.foreignKeys, s.String(), field.Name);
    }
    if (key != nullptr) {
      AdoptKeyType(*poly->PolymorphicID, *key);
      rel.References.push_back(
          std::make_shared<Reference>(Reference{key, "", poly->PolymorphicID, true}));
    }
  }
  rel.Type = has;
}

// Relates s and the field's record through a registered join model. Here the foreign keys name
// fields of s and the primary keys name fields of the related record; where none are named, the
// primary fields of each side serve.
void buildMany2ManyRelation(Schema& s, Relationship& rel, Field& field, const std::string& m) {
  rel.Type = Many2Many;
  std::vector<Field*> ownKeys = s.PrimaryFields;
  std::vector<Field*> refKeys = rel.FieldSchema->PrimaryFields;
  if (!rel.foreignKeys.empty()) {
    ownKeys.clear();
    for (const std::string& name : rel.foreignKeys) {
      Field* f = s.LookUpField(name);
      if (f == nullptr) {
        s.err = base::Errorf("invalid foreign key: %s", name);
        return;
      }
      ownKeys.push_back(f);
    }
  }
  if (!rel.primaryKeys.empty()) {
    refKeys.clear();
    for (const std::string& name : rel.primaryKeys) {
      Field* f = rel.FieldSchema->LookUpField(name);
      if (f == nullptr) {
        s.err = base::Errorf("invalid foreign key: %s", name);
        return;
      }
      refKeys.push_back(f);
    }
  }

  std::vector<std::string> joinForeign = toColumns(Setting(field, "JOINFOREIGNKEY"));
  std::vector<std::string> joinRefs = toColumns(Setting(field, "JOINREFERENCES"));
  std::set<std::string> ownerNames;
  // Member name and the key it is made from, owner keys first.
  std::vector<std::pair<std::string, Field*>> members;
  for (size_t i = 0; i < ownKeys.size(); i++) {
    // Names given in the annotation apply by position, and keys beyond them get the default:
    // record User with key ID gives "UserID".
    std::string name =
        i < joinForeign.size() ? TitleCase(joinForeign[i]) : TitleCase(s.Name) + ownKeys[i]->Name;
    ownerNames.insert(name);
    members.emplace_back(name, ownKeys[i]);
  }
  for (size_t i = 0; i < refKeys.size(); i++) {
    std::string name = i < joinRefs.size() ? TitleCase(joinRefs[i])
                                           : TitleCase(rel.FieldSchema->Name) + refKeys[i]->Name;
    // Both sides give the same name when a record is related to itself. For a Friends field in
    // User the second "UserID" becomes "FriendID"; a field named like the record gives
    // "UserIDReference" instead.
    if (ownerNames.count(name)) {
      name = field.Name == rel.FieldSchema->Name ? name + "Reference"
                                                 : Singularize(field.Name) + refKeys[i]->Name;
    }
    members.emplace_back(name, refKeys[i]);
  }

  // The registry is keyed by the annotation's name, before JoinTableName adds a prefix or changes
  // it.
  const reflect::TypeInfo* joinType = RegisteredJoinTable(m);
  if (joinType == nullptr) {
    s.err = base::Errorf("no join model registered for join table %s", m);
    return;
  }
  std::shared_ptr<Schema> join;
  if (base::Error e =
          getOrParse(joinType, *s.cacheStore, s.namer, s.AutoEmbedd, s.UseJSONTags, &join)) {
    // The error is kept, but building goes on if a schema came back with it.
    s.err = e;
  }
  if (!join) return;
  // All members are checked before the join schema is altered, so a missing field leaves that
  // schema as it was.
  for (const auto& [name, key] : members) {
    if (join->FieldsByName.count(name) == 0) {
      s.err = base::Errorf("missing field %s for join table", name);
      return;
    }
  }
  // A raw pointer: the join schema has to be kept alive elsewhere for as long as rel is used.
  rel.JoinTable = join.get();
  join->Name = m;
  join->Table = s.namer->JoinTableName(m);
  // Whatever primary key the join model had is dropped; the members found above become its
  // composite key.
  join->PrimaryFields.clear();
  join->PrimaryFieldDBNames.clear();

  std::string relName = s.Name;
  std::string relRefName = rel.FieldSchema->Name;
  // Relations are stored by name, so for a self-reference the second takes the field's name;
  // otherwise both would share one entry.
  if (relName == relRefName) relRefName = field.Name;
  auto joinRelation = [&](const std::string& name, Schema* target) {
    auto& slot = join->Relationships.Relations[name];
    if (!slot) {
      slot = std::make_shared<Relationship>();
      slot->Name = name;
      slot->Type = BelongsTo;
      slot->Schema = join.get();
      slot->FieldSchema = target;
    } else {
      // Both ends of a many-to-many may be parsed against the same join schema. Clearing keeps the
      // second pass from doubling the references.
      slot->References.clear();
    }
    return slot;
  };
  auto own = joinRelation(relName, &s);
  auto ref = joinRelation(relRefName, rel.FieldSchema);

  for (const auto& [name, key] : members) {
    Field* f = join->FieldsByName[name];
    AdoptKeyType(*f, *key);
    join->PrimaryFields.push_back(f);
    join->PrimaryFieldDBNames.push_back(f->DBName);
    // In a self-reference the keys of both sides belong to s, so the member's name has to decide
    // which half it is.
    bool ownPrimaryField = key->Schema == &s && ownerNames.count(name) > 0;
    if (ownPrimaryField) {
      own->Field = &field;
      own->References.push_back(std::make_shared<Reference>(Reference{key, "", f, false}));
    } else {
      // A field set earlier, for instance while parsing the other end, is kept.
      if (ref->Field == nullptr) ref->Field = &field;
      ref->References.push_back(std::make_shared<Reference>(Reference{key, "", f, false}));
    }
    // rel carries both halves, the flag marking those filled from the loaded record's own key.
    rel.References.push_back(std::make_shared<Reference>(Reference{key, "", f, ownPrimaryField}));
  }
}

// The records at v: one record (pointers followed) or each element of a
// slice or array (pointers followed, nil ones left out).
std::vector<void*> Records(const reflect::TypeInfo& t, void* v, bool* is_list) {
  std::vector<void*> out;
  auto [rt, rp] = Indirect(&t, v);
  *is_list = false;
  // A nil pointer or empty interface on the way to the data gives no records.
  if (rt == nullptr) return out;
  if (rt->kind() == Kind::kStruct) {
    out.push_back(rp);
  } else if (IsList(rt)) {
    *is_list = true;
    const reflect::TypeInfo& et = rt->Elem();
    size_t n = rt->Len(rp);
    for (size_t i = 0; i < n; i++) {
      // Each element is followed to the record itself, so a list of pointers and a list of plain
      // records give the same kind of result.
      auto [e, ep] = Indirect(&et, rt->Index(rp, i));
      if (e != nullptr && e->kind() == Kind::kStruct) out.push_back(ep);
    }
  }
  return out;
}

// Must agree in shape with KeyValues: one column stands alone beside flat values, several form a
// list beside rows of the same width.
clause::Value KeyColumns(const std::string& table, const std::vector<std::string>& columns) {
  if (columns.size() == 1) return Col(table, columns[0]);
  std::vector<clause::Column> cols;
  for (const std::string& c : columns) cols.push_back(Col(table, c));
  return cols;
}

clause::List KeyValues(const KeyRows& rows, size_t width) {
  clause::List values;
  for (const clause::List& row : rows) {
    if (width == 1) {
      // For one column the rows (1), (2) become the flat list 1, 2.
      values.push_back(row[0]);
    } else {
      values.push_back(row);
    }
  }
  return values;
}

}  // namespace

// Follows pointers, then looks inside an interface and starts again on what it holds, so a pointer
// within an interface is also resolved. Nil at any step gives two nulls.
std::pair<const reflect::TypeInfo*, void*> Indirect(const reflect::TypeInfo* t, void* p) {
  while (t != nullptr && p != nullptr && t->kind() == Kind::kPointer) {
    p = t->Pointee(p);
    t = &t->Elem();
  }
  if (p == nullptr) return {nullptr, nullptr};
  if (t != nullptr && t->kind() == Kind::kInterface) {
    reflect::Dynamic& d = t->DynamicOf(p);
    if (d.IsNil()) return {nullptr, nullptr};
    return Indirect(d.Type(), d.Mutable());
  }
  return {t, p};
}

// Each row must hold one value per name, in the same order.
std::pair<clause::Value, clause::List> ToQueryValues(const std::string& table,
                                                     const std::vector<std::string>& names,
                                                     const KeyRows& rows) {
  return {KeyColumns(table, names), KeyValues(rows, names.size())};
}

void RegisterJoinTable(const std::string& table, const reflect::TypeInfo& join_type) {
  std::lock_guard lock(JoinTablesMu());
  // Registering a table again replaces the earlier type. The address is stored, so the type
  // description must outlive the registry's use.
  JoinTables()[table] = &join_type;
}

const reflect::TypeInfo* RegisteredJoinTable(const std::string& table) {
  std::lock_guard lock(JoinTablesMu());
  auto it = JoinTables().find(table);
  return it == JoinTables().end() ? nullptr : it->second;
}

// Decides what association a field is. A record-valued field is guessed
// as has-one or belongs-to; a list of records only reaches here when its
// annotation names keys or a join table (see the header).
base::Error parseRelation(Schema& s, Field& field) {
  auto rel = std::make_shared<Relationship>();
  rel->Name = field.Name;
  rel->Field = &field;
  rel->Schema = &s;
  rel->foreignKeys = toColumns(Setting(field, "FOREIGNKEY"));
  rel->primaryKeys = toColumns(Setting(field, "REFERENCES"));

  std::shared_ptr<Schema> related;
  // Schemas are compared by address here and in guessRelation, so the related one has to come from
  // the cache s itself uses.
  if (base::Error e = getOrParse(field.IndirectFieldType, *s.cacheStore, s.namer, s.AutoEmbedd,
                                 s.UseJSONTags, &related)) {
    s.err = e;
    return e;
  }
  rel->FieldSchema = related.get();

  bool list = IsList(field.IndirectFieldType);
  // The annotations are tried in order: a polymorphic prefix wins over a join table, and guessing
  // is left for fields with neither.
  if (std::string p = Setting(field, "POLYMORPHIC"); !p.empty()) {
    buildPolymorphicRelation(s, *rel, field, p);
  } else if (std::string m = Setting(field, "MANY2MANY"); !m.empty()) {
    buildMany2ManyRelation(s, *rel, field, m);
  } else if (list) {
    // Starting at guessHas skips belongs-to, since a list cannot be the single record a foreign
    // key refers to.
    guessRelation(s, *rel, field, guessHas);
  } else if (field.IndirectFieldType->kind() == Kind::kStruct) {
    guessRelation(s, *rel, field, guessGuess);
  } else {
    s.err = base::Errorf("unsupported data type %v for %v on field %s", related->String(),
                         s.String(), field.Name);
  }

  if (rel->Type == has) {
    if (related.get() != &s && rel->Polymorphic == nullptr && field.OwnerSchema == nullptr) {
      // The related schema gets the same object under a key such as "_User_Cards", so the change
      // of Type just below is seen from both sides. Self-references, polymorphic relations and
      // fields with an owner are left out.
      related->Relationships.Relations["_" + s.Name + "_" + rel->Name] = rel;
    }
    rel->Type = list ? HasMany : HasOne;
  }
  // The builders return nothing and report through s.err; the relation is entered in s only once
  // that is clear.
  if (s.err) return s.err;
  s.Relationships.Relations[rel->Name] = rel;
  if (rel->Type == HasOne) {
    s.Relationships.HasOne.push_back(rel);
  } else if (rel->Type == HasMany) {
    s.Relationships.HasMany.push_back(rel);
  } else if (rel->Type == BelongsTo) {
    s.Relationships.BelongsTo.push_back(rel);
  } else if (rel->Type == Many2Many) {
    s.Relationships.Many2Many.push_back(rel);
  }
  return base::Error();
}

// Builds the conditions that find the records related to those at v. For users 1 and 2 with cards
// this is user_id IN (1, 2) on the cards table; for belongs-to it is the related key IN the
// foreign key values held by the records.
std::vector<clause::ExprPtr> Relationship::ToQueryConditions(const reflect::TypeInfo& t,
                                                             void* v) const {
  std::string table = JoinTable != nullptr ? JoinTable->Table : FieldSchema->Table;
  std::vector<clause::ExprPtr> conds;
  std::vector<std::string> columns;
  std::vector<schema::Field*> fields;
  for (const auto& ref : References) {
    if (ref->OwnPrimaryKey) {
      // The loaded records hold the primary key, so its values are sought in the foreign key
      // column.
      columns.push_back(ref->ForeignKey->DBName);
      fields.push_back(ref->PrimaryKey);
    } else if (!ref->PrimaryValue.empty()) {
      conds.push_back(
          std::make_shared<clause::Eq>(Col(table, ref->ForeignKey->DBName), ref->PrimaryValue));
    } else if (JoinTable != nullptr) {
      // The far half of a many-to-many compares two columns, linking the join table to the related
      // table instead of supplying values.
      conds.push_back(std::make_shared<clause::Eq>(
          Col(table, ref->ForeignKey->DBName), Col(FieldSchema->Table, ref->PrimaryKey->DBName)));
    } else {
      // Belongs-to runs the other way: the related key column is sought with the values of the
      // records' foreign key.
      columns.push_back(ref->PrimaryKey->DBName);
      fields.push_back(ref->ForeignKey);
    }
  }
  auto [m, rows] = GetIdentityFieldValuesMap(t, v, fields);
  (void)m;
  // Added even when no keys were found, with an empty list; without it the query would lose its
  // restriction to these records.
  conds.push_back(
      std::make_shared<clause::IN>(KeyColumns(table, columns), KeyValues(rows, columns.size())));
  return conds;
}

// Groups the records at v by the values of fields, so that loaded relations can be matched back to
// their owners. Three records with company keys 3, 3 and 0 give one row, 3, whose map entry holds
// the first two records; the third is left out.
std::pair<IdentityMap, KeyRows> GetIdentityFieldValuesMap(const reflect::TypeInfo& t, void* v,
                                                          const std::vector<Field*>& fields) {
  IdentityMap m;
  KeyRows rows;
  bool list = false;
  std::vector<void*> records = Records(t, v, &list);
  std::set<void*> seen;
  for (void* rec : records) {
    // A list of pointers may name the same record twice; by address it is taken once.
    if (!seen.insert(rec).second) continue;
    clause::List row;
    std::vector<reflect::Dynamic> parts;
    bool all_zero = true;
    for (Field* f : fields) {
      auto [value, zero] = f->ValueOf(rec);
      all_zero = all_zero && zero;
      row.push_back(value);
      // A value without a Dynamic still takes its place, which keeps the parts aligned with
      // fields.
      parts.push_back(value.AsDynamic() ? *value.AsDynamic() : reflect::Dynamic());
    }
    // Only a key whose parts are all zero counts as unset; (0, 5) is kept.
    if (all_zero) continue;
    std::string key = utils::ToStringKey(parts);
    auto [it, inserted] = m.try_emplace(key);
    // The row is added when its key is first seen, so rows follows the order of the records while
    // the map is ordered by key.
    if (inserted) rows.push_back(std::move(row));
    it->second.push_back(rec);
  }
  return {std::move(m), std::move(rows)};
}

// Merges the groups of several values. Records with equal keys end up in one entry, but rows are
// simply appended, so a key found in two values appears twice there.
std::pair<IdentityMap, KeyRows> GetIdentityFieldValuesMapFromValues(
    const std::vector<std::pair<const reflect::TypeInfo*, void*>>& values,
    const std::vector<Field*>& fields) {
  IdentityMap merged;
  KeyRows rows;
  for (const auto& [t, p] : values) {
    auto [m, r] = GetIdentityFieldValuesMap(*t, p, fields);
    for (auto& [k, recs] : m) {
      auto& slot = merged[k];
      slot.insert(slot.end(), recs.begin(), recs.end());
    }
    rows.insert(rows.end(), r.begin(), r.end());
  }
  return {std::move(merged), std::move(rows)};
}

// Walks a path of relations, replacing the current records at each step with those found in the
// next relation's field. With no relations it returns the records at v themselves.
std::vector<void*> GetRelationsValues(const reflect::TypeInfo& t, void* v,
                                      const std::vector<std::shared_ptr<Relationship>>& rels) {
  bool list = false;
  std::vector<void*> current = Records(t, v, &list);
  for (const auto& rel : rels) {
    std::vector<void*> next;
    for (void* rec : current) {
      // A zero field, such as a nil pointer, leads nowhere and is passed over.
      if (rel->Field->ValueOf(rec).second) continue;
      void* fv = rel->Field->ReflectValueOf(rec);
      bool is_list = false;
      std::vector<void*> found = Records(*rel->Field->FieldType, fv, &is_list);
      // Records reached from two parents are listed twice; GetIdentityFieldValuesMap filters
      // repeats by address, this walk does not.
      next.insert(next.end(), found.begin(), found.end());
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace norq::velmar::schema
