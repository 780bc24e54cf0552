/*
 * Builds the schema's description of one record member from its type and its tags. ParseField
 * finds the type that decides the column kind, applies the settings, parses the default, and then
 * works out data type, automatic times, size and permissions, in an order where later steps
 * override earlier ones. A member to be flattened is parsed as a schema of its own, and its fields
 * are rewritten to belong to the outer one. Failures are recorded on the schema in field_err and
 * err rather than returned, and a Field comes back in either case.
 */
#include "velmar/schema/field.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "base/strings.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/go_format.h"
#include "velmar/schema/schema.h"
#include "velmar/utils/capabilities.h"
#include "velmar/utils/utils.h"

namespace norq::velmar::schema {

using reflect::Kind;

const reflect::TypeInfo& TimeReflectType() { return reflect::TypeOf<base::Time>(); }

namespace {

const reflect::TypeInfo* StripPointers(const reflect::TypeInfo* t) {
  while (t->kind() == Kind::kPointer) t = &t->Elem();
  return t;
}

// An absent key is false, and a present one counts only if CheckTruth accepts its text; Has looks
// at presence alone.
bool Truth(const TagSettings& s, const char* key) {
  auto it = s.find(key);
  if (it == s.end()) return false;
  return utils::CheckTruth(reflect::Dynamic::Of(it->second));
}

bool Has(const TagSettings& s, const char* key) { return s.find(key) != s.end(); }

// A record to the ORM: a struct kind, and any type declared on a time
// value other than the time type itself.
bool IsRecord(const reflect::TypeInfo* t) {
  return t->kind() == Kind::kStruct || (t->kind() == Kind::kTime && t != &TimeReflectType());
}

}  // namespace

Field* Schema::ParseField(const reflect::Field& member, int position) {
  auto owned_field = std::make_unique<Field>();
  Field* f = owned_field.get();
  // The schema takes ownership before anything else happens, so the raw pointer stays valid on the
  // early returns as well.
  owned.push_back(std::move(owned_field));

  std::string velmar_tag = member.tag.Get("velmar");
  std::string json_tag = member.tag.Get("json");
  f->Name = member.name;
  f->BindNames = {member.name};
  f->FieldType = &member.Type();
  f->IndirectFieldType = StripPointers(f->FieldType);
  // The index path starts with this member's position; each enclosing level that flattens the
  // field later puts its own in front.
  f->StructField =
      schema::StructField{member.name, "", f->FieldType, member.tag, {position}, member.embedded};
  f->Tag = member.tag;
  f->TagSettings = ParseTagSetting(velmar_tag, ";");
  f->JSONTagSettings = ParseTagSetting(json_tag, ",");
  f->Schema = this;

  // working decides the column kind and may be replaced below, while IndirectFieldType keeps the
  // declared type.
  const reflect::TypeInfo* working = f->IndirectFieldType;
  const utils::Capabilities* caps = utils::CapabilitiesOf(*working);
  bool valuer = caps && caps->value;
  // A type that converts itself to a database value is judged by what its zero value converts to.
  // If that conversion fails or gives nil, the declared type stands.
  if (valuer && !caps->velmar_data_type) {
    reflect::Dynamic dv;
    auto zero = working->New();
    if (!caps->value(zero.get(), &dv) && !dv.IsNil()) working = dv.Type();
    // Follows the first member of nested records down to a plain type: a record whose first member
    // is a record starting with an int64 ends as int64. Times and empty records stop the descent,
    // and the check on first stops it at a type that leads to itself.
    while (IsRecord(working) && working->kind() != Kind::kTime && !working->Fields().empty()) {
      const reflect::TypeInfo* first = StripPointers(&working->Fields()[0].Type());
      if (first == working) break;
      working = first;
    }
  }

  // An explicit column setting wins over a name taken from the JSON tag; with neither, DBName
  // stays empty here.
  if (Has(f->TagSettings, "COLUMN")) {
    f->DBName = TagValue(f->TagSettings, "COLUMN");
  } else if (UseJSONTags) {
    std::string first = json_tag.substr(0, json_tag.find(','));
    if (first != "omniempty" && first != "-") f->DBName = first;
  }

  if (Truth(f->TagSettings, "PRIMARYKEY") || Truth(f->TagSettings, "PRIMARY_KEY")) {
    f->PrimaryKey = true;
  }
  if (Truth(f->TagSettings, "AUTOINCREMENT")) {
    f->AutoIncrement = true;
    // Counts as having a default although DefaultValue may be empty; parse_default below then
    // stays false, so nothing is parsed.
    f->HasDefaultValue = true;
  }
  if (Has(f->TagSettings, "AUTOINCREMENTINCREMENT")) {
    int64_t n = 0;
    if (base::ParseInt(TagValue(f->TagSettings, "AUTOINCREMENTINCREMENT"), 10, 64, &n)) n = 0;
    f->AutoIncrementIncrement = n;
  }
  if (Has(f->TagSettings, "DEFAULT")) {
    f->HasDefaultValue = true;
    f->DefaultValue = TagValue(f->TagSettings, "DEFAULT");
  }
  if (Has(f->TagSettings, "SIZE")) {
    int64_t n = 0;
    // An unreadable size becomes -1, not 0, because the switch further down fills in a size
    // wherever it finds 0.
    if (base::ParseInt(TagValue(f->TagSettings, "SIZE"), 10, 0, &n)) n = -1;
    f->Size = int(n);
  }
  if (Has(f->TagSettings, "PRECISION")) {
    int64_t n = 0;
    if (base::ParseInt(TagValue(f->TagSettings, "PRECISION"), 10, 0, &n)) n = 0;
    f->Precision = int(n);
  }
  if (Has(f->TagSettings, "SCALE")) {
    int64_t n = 0;
    if (base::ParseInt(TagValue(f->TagSettings, "SCALE"), 10, 0, &n)) n = 0;
    f->Scale = int(n);
  }
  if (Truth(f->TagSettings, "NOT NULL") || Truth(f->TagSettings, "NOTNULL")) f->NotNull = true;
  if (Truth(f->TagSettings, "UNIQUE")) f->Unique = true;
  if (Has(f->TagSettings, "COMMENT")) f->Comment = TagValue(f->TagSettings, "COMMENT");

  f->DefaultValue = std::string(base::TrimSpace(f->DefaultValue));
  // Expressions such as "now()", null and empty text keep their text in DefaultValue but are not
  // parsed, so DefaultValueInterface stays unset.
  bool skip_default = (f->DefaultValue.find('(') != std::string::npos &&
                       f->DefaultValue.find(')') != std::string::npos) ||
                      base::ToLowerASCII(f->DefaultValue) == "null" || f->DefaultValue.empty();
  bool parse_default = f->HasDefaultValue && !skip_default;
  // field_err keeps the first failure and err the latest. Parsing goes on, so the field is still
  // completed after a bad default.
  auto record_failure = [&](const char* kind, const base::Error& e) {
    base::Error failure = base::Errorf("failed to parse %s as default value for %s, got error: %v",
                                       f->DefaultValue, kind, e);
    if (!field_err) field_err = failure;
    err = failure;
  };

  Kind k = working->kind();
  if (k == Kind::kBool) {
    f->DataType = Bool;
    if (parse_default) {
      bool b = false;
      if (auto e = base::ParseBool(f->DefaultValue, &b)) {
        record_failure("bool", e);
      } else {
        f->DefaultValueInterface = b;
      }
    }
  } else if (reflect::IsSignedInt(k)) {
    f->DataType = Int;
    if (parse_default) {
      int64_t n = 0;
      if (auto e = base::ParseInt(f->DefaultValue, 0, 64, &n)) {
        record_failure("int", e);
      } else {
        f->DefaultValueInterface = n;
      }
    }
  } else if (reflect::IsUnsignedInt(k) && k != Kind::kUintptr) {
    // A uintptr is left out here and so ends in the last branch, as a JSON column.
    f->DataType = Uint;
    if (parse_default) {
      uint64_t n = 0;
      if (auto e = base::ParseUint(f->DefaultValue, 0, 64, &n)) {
        record_failure("uint", e);
      } else {
        f->DefaultValueInterface = n;
      }
    }
  } else if (reflect::IsFloat(k)) {
    f->DataType = Float;
    if (parse_default) {
      double d = 0;
      if (auto e = base::ParseFloat(f->DefaultValue, 64, &d)) {
        record_failure("float", e);
      } else {
        f->DefaultValueInterface = d;
      }
    }
  } else if (k == Kind::kString) {
    f->DataType = schema::String;
    if (parse_default) {
      // Single quotes are stripped from both ends before double quotes, so '"a"' gives a, while
      // "'a'" keeps its single quotes. The stripped text also replaces DefaultValue.
      std::string v = f->DefaultValue;
      while (!v.empty() && v.front() == '\'') v.erase(0, 1);
      while (!v.empty() && v.back() == '\'') v.pop_back();
      while (!v.empty() && v.front() == '"') v.erase(0, 1);
      while (!v.empty() && v.back() == '"') v.pop_back();
      f->DefaultValue = v;
      f->DefaultValueInterface = v;
    }
  } else if (k == Kind::kBytes ||
             (k == Kind::kArray && &working->Elem() == &reflect::TypeOf<uint8_t>())) {
    f->DataType = Bytes;
  } else if ((k == Kind::kSlice || k == Kind::kArray) &&
             StripPointers(&working->Elem())->kind() == Kind::kStruct &&
             (Has(f->TagSettings, "FOREIGNKEY") || Has(f->TagSettings, "REFERENCES") ||
              Has(f->TagSettings, "POLYMORPHIC") || Has(f->TagSettings, "MANY2MANY"))) {
    // A list of records whose annotation names its keys or join table is a
    // relationship (has-many, many-to-many), not a JSON column.
  } else if (k == Kind::kSlice || k == Kind::kArray) {
    // Lists of plain values come here, and so do lists of records with none of the four
    // relationship settings above.
    f->DataType = RawJSON;
  } else if (k == Kind::kTime) {
    f->DataType = Time;
  } else if (k == Kind::kStruct) {
  } else {
    f->DataType = RawJSON;
  }

  // Struct kinds and relationship lists have an empty data type at this point, so this copy is
  // empty for them too.
  f->VELMARDataType = f->DataType;
  // Asks the declared type, not working, so a type that names its own data type is heard even if
  // its value converts to something else.
  const utils::Capabilities* wcaps = utils::CapabilitiesOf(*f->IndirectFieldType);
  if (wcaps && wcaps->velmar_data_type) {
    f->DataType = wcaps->velmar_data_type(f->IndirectFieldType->New().get());
  }

  // Any text other than nano or milli, in either case, means whole seconds.
  auto time_unit = [](const std::string& v) {
    std::string u = base::ToUpper(v);
    if (u == "NANO") return UnixNanosecond;
    if (u == "MILLI") return UnixMillisecond;
    return UnixSecond;
  };
  // Taken before the TYPE setting is applied. A field named CreatedAt or UpdatedAt is filled
  // automatically only if it is time-like here, but an explicit setting works for any type.
  bool time_like = f->DataType == Time || f->DataType == Int || f->DataType == Uint;
  if (Has(f->TagSettings, "AUTOCREATETIME") || (f->Name == "CreatedAt" && time_like)) {
    f->AutoCreateTime = time_unit(TagValue(f->TagSettings, "AUTOCREATETIME"));
  }
  if (Has(f->TagSettings, "AUTOUPDATETIME") || (f->Name == "UpdatedAt" && time_like)) {
    f->AutoUpdateTime = time_unit(TagValue(f->TagSettings, "AUTOUPDATETIME"));
  }

  if (Has(f->TagSettings, "TYPE")) {
    std::string t = TagValue(f->TagSettings, "TYPE");
    std::string lower = base::ToLowerASCII(t);
    // The general type names are normalized to lower case; any other text, such as VARCHAR(20), is
    // kept exactly as written.
    if (lower == Bool || lower == Int || lower == Uint || lower == Float ||
        lower == schema::String || lower == Time || lower == Bytes) {
      f->DataType = lower;
    } else {
      f->DataType = t;
    }
  }
  // Keeps the type derived from the kind when there was one: an int64 with type:BIGINT has
  // DataType BIGINT but VELMARDataType Int.
  if (f->VELMARDataType.empty()) f->VELMARDataType = f->DataType;

  // Sizes are in bits and follow working's kind. An explicit size is kept, and kinds not listed,
  // such as strings, stay at 0.
  if (f->Size == 0) {
    switch (k) {
      case Kind::kInt8:
      case Kind::kUint8:
        f->Size = 8;
        break;
      case Kind::kInt16:
      case Kind::kUint16:
        f->Size = 16;
        break;
      case Kind::kInt32:
      case Kind::kUint32:
      case Kind::kFloat32:
        f->Size = 32;
        break;
      case Kind::kInt64:
      case Kind::kUint64:
      case Kind::kInt:
      case Kind::kUint:
      case Kind::kFloat64:
        f->Size = 64;
        break;
      default:
        break;
    }
  }

  // "-" and "all" both take the field out of reading and writing and clear its data type, while
  // "migration" leaves it usable. Only "all" and "migration" set IgnoreMigration.
  if (Has(f->TagSettings, "-")) {
    std::string v = base::ToLowerASCII(base::TrimSpace(TagValue(f->TagSettings, "-")));
    if (v == "-") {
      f->Creatable = f->Updatable = f->Readable = false;
      f->DataType.clear();
    } else if (v == "all") {
      f->Creatable = f->Updatable = f->Readable = false;
      f->DataType.clear();
      f->IgnoreMigration = true;
    } else if (v == "migration") {
      f->IgnoreMigration = true;
    }
  }
  if (Has(f->TagSettings, "->")) {
    f->Creatable = f->Updatable = false;
    if (base::ToLowerASCII(TagValue(f->TagSettings, "->")) == "false") f->Readable = false;
  }
  // Runs after "->" so that it can grant writing again: "->:false" with "<-:create" ends as a
  // field that can be created but neither updated nor read.
  if (Has(f->TagSettings, "<-")) {
    std::string v = TagValue(f->TagSettings, "<-");
    f->Creatable = f->Updatable = true;
    if (v != "<-") {
      if (v.find("create") == std::string::npos) f->Creatable = false;
      if (v.find("update") == std::string::npos) f->Updatable = false;
    }
  }

  // A record that names its own column form (a data type or a scan
  // operation) is one column, never flattened.
  const bool own_column = wcaps && (wcaps->velmar_data_type || wcaps->scan);
  // Automatic flattening works by setting EMBEDDED, which the test below then finds. Plain times
  // and pointers to them are exempt and remain single columns.
  if (AutoEmbedd && IsRecord(working) && !own_column && f->FieldType != &TimeReflectType() &&
      !(f->FieldType->kind() == Kind::kPointer && &f->FieldType->Elem() == &TimeReflectType())) {
    f->TagSettings["EMBEDDED"] = "true";
  }

  // A member embedded in the record's declaration is flattened without a setting, unless it
  // converts itself to a value or has lost all its permissions.
  bool embed = Has(f->TagSettings, "EMBEDDED") ||
               (member.embedded && !valuer && (f->Creatable || f->Updatable || f->Readable));
  if (!embed) return f;

  if (!IsRecord(working)) {
    base::Error failure =
        base::Errorf("invalid embedded struct for %s's field %s, should be struct, but got %v",
                     Name, f->Name, f->FieldType->String());
    if (!field_err) field_err = failure;
    err = failure;
    return f;
  }

  // The holder has no column of its own; its inner fields carry the data.
  f->Creatable = f->Updatable = f->Readable = false;
  // The embedded schema gets names that depend on this table, and its fields are rewritten below,
  // so it is parsed into a cache of its own and not shared with other uses of the type.
  auto private_cache = std::make_shared<CacheStore>();
  private_cache->StoreKey(embeddedCacheKey, std::make_shared<bool>(true));
  auto en = std::make_shared<embeddedNamer>(Table, namer);
  base::Error e =
      getOrParse(working, *private_cache, en, AutoEmbedd, UseJSONTags, &f->EmbeddedSchema);
  if (e) {
    if (!field_err) field_err = e;
    err = e;
  }
  // An error alone does not stop the flattening; only a missing schema does.
  if (!f->EmbeddedSchema) return f;
  // The private cache ends with this parse; the embedded schema lives on
  // through this field alone.
  f->EmbeddedSchema->cacheStore = nullptr;

  bool through_pointer = f->FieldType->kind() == Kind::kPointer;
  if (!Has(f->TagSettings, "EMBEDDEDPREFIX") && UseJSONTags && !Has(f->JSONTagSettings, "INLINE")) {
    // With JSON tags the default prefix comes from the holder's name: "addr" makes an inner "city"
    // into "addr_city". An inline JSON tag turns this off.
    f->TagSettings["EMBEDDEDPREFIX"] = f->DBName + "_";
  }
  for (Field* inner : f->EmbeddedSchema->Fields) {
    inner->Schema = this;
    inner->OwnerSchema = f->EmbeddedSchema.get();
    inner->BindNames.insert(inner->BindNames.begin(), f->Name);
    // A step through a pointer is stored as -position - 1, so that position 0 can be marked as
    // well: 0 becomes -1 and 2 becomes -3. Prepending keeps the path outermost first, so a plain
    // holder at 2 turns {1} into {2, 1}.
    inner->StructField.Index.insert(inner->StructField.Index.begin(),
                                    through_pointer ? -position - 1 : position);
    // Inner fields without a column name get no prefix, since one would make them look like
    // columns.
    if (Has(f->TagSettings, "EMBEDDEDPREFIX") && !inner->DBName.empty()) {
      inner->DBName = TagValue(f->TagSettings, "EMBEDDEDPREFIX") + inner->DBName;
    }
    // A key the embedded schema chose without an explicit setting must not become a key of the
    // outer record, so the flag is dropped together with the auto-increment and default that have
    // no setting of their own.
    if (inner->PrimaryKey) {
      if (!Truth(inner->TagSettings, "PRIMARYKEY") && !Truth(inner->TagSettings, "PRIMARY_KEY")) {
        inner->PrimaryKey = false;
        if (!Truth(inner->TagSettings, "AUTOINCREMENT")) inner->AutoIncrement = false;
        if (inner->DefaultValue.empty()) inner->HasDefaultValue = false;
      }
    }
    // Must follow the key test, which has to see the inner field's own settings. Where both define
    // a key, the holder's value replaces the inner one.
    for (const auto& [key, value] : f->TagSettings) inner->TagSettings[key] = value;
  }
  return f;
}

}  // namespace norq::velmar::schema
