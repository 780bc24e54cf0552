/*
 * Turns a described record type into a table schema and shares the result through a cache. Parse
 * strips the type to its record, publishes an unfinished Schema in the CacheStore, lets
 * parseFields fill it, and then releases the threads waiting on it. parseFields works in passes
 * whose order matters: columns and names first, then primary keys and defaults, then hooks, and
 * relationships last, since those need the finished fields. The remaining functions split
 * annotation text into settings and column lists, or cut settings out of it.
 */
#include "velmar/schema/schema.h"

#include <re2/re2.h>

#include "base/ascii.h"
#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/logger/logger.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::schema {

const base::Error ErrUnsupportedDataType = base::New("unsupported data type");

std::shared_ptr<Schema> CacheStore::Load(const reflect::TypeInfo* t) const {
  std::lock_guard lock(mu_);
  auto it = schemas_.find(t);
  return it == schemas_.end() ? nullptr : it->second;
}

// The first schema stored for a type wins, and a caller that loses the race gets the winner's. The
// map entry copies s, so s can still be moved into retained_, which keeps the schema alive after
// Delete.
std::shared_ptr<Schema> CacheStore::LoadOrStore(const reflect::TypeInfo* t,
                                                std::shared_ptr<Schema> s) {
  std::lock_guard lock(mu_);
  auto [it, inserted] = schemas_.try_emplace(t, s);
  if (inserted) retained_.push_back(std::move(s));
  return it->second;
}

// Drops only the map entry, so a later Parse starts afresh while pointers to the old schema stay
// valid through retained_.
void CacheStore::Delete(const reflect::TypeInfo* t) {
  std::lock_guard lock(mu_);
  schemas_.erase(t);
}

bool CacheStore::HasKey(std::string_view key) const {
  std::lock_guard lock(mu_);
  return keys_.find(key) != keys_.end();
}

// Null means either an absent key or a stored null; HasKey tells the two apart.
std::shared_ptr<void> CacheStore::LoadKey(std::string_view key) const {
  std::lock_guard lock(mu_);
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second;
}

// Replaces an existing value, unlike LoadOrStore.
void CacheStore::StoreKey(std::string_view key, std::shared_ptr<void> v) {
  std::lock_guard lock(mu_);
  keys_[std::string(key)] = std::move(v);
}

void Initialized::Release() {
  {
    // done_ changes under the mutex so that a waiter cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard lock(mu_);
    done_ = true;
  }
  cv_.notify_all();
}

void Initialized::Wait() const {
  std::unique_lock lock(mu_);
  // The predicate covers both spurious wake-ups and a Release that came before the Wait, which
  // then returns at once.
  cv_.wait(lock, [this] { return done_; });
}

// Column names take precedence over member names, so a name that is one field's column and another
// field's member finds the former.
Field* Schema::LookUpField(std::string_view name) const {
  std::string key(name);
  if (auto it = FieldsByDBName.find(key); it != FieldsByDBName.end()) return it->second;
  if (auto it = FieldsByName.find(key); it != FieldsByName.end()) return it->second;
  return nullptr;
}

// Without a named model type there is no package to print, so the schema's own name and table are
// used instead.
std::string Schema::String() const {
  if (ModelType == nullptr || ModelType->Name().empty()) {
    return base::Sprintf("%s(%s)", Name, Table);
  }
  return base::Sprintf("%s.%s", ModelType->PkgName(), ModelType->Name());
}

namespace {

// Unwraps nested layers too: a slice of pointers to RelLabel ends at RelLabel.
const reflect::TypeInfo* Strip(const reflect::TypeInfo* t) {
  while (t->kind() == reflect::Kind::kSlice || t->kind() == reflect::Kind::kArray ||
         t->kind() == reflect::Kind::kPointer) {
    t = &t->Elem();
  }
  return t;
}

// A type with a package is reported by name, another by its zero value.
base::Error Unsupported(const reflect::TypeInfo* t) {
  if (!t->PkgName().empty()) {
    return base::Errorf("%w: %s.%s", ErrUnsupportedDataType, t->PkgName(), t->Name());
  }
  // Go prints the zero value of a non-record type with %+v.
  std::shared_ptr<void> zero = t->New();
  return base::Errorf("%w: %+v", ErrUnsupportedDataType, reflect::Dynamic(*t, std::move(zero)));
}

struct HookName {
  const char* name;
  bool Schema::*flag;
};

// The position in this table is the bit number in the hooks and wrong_hooks masks that parseFields
// reads: BeforeCreate is bit 0 and AfterFind bit 8. Reordering the rows would set the wrong flags.
constexpr HookName kHooks[] = {
    {"BeforeCreate", &Schema::BeforeCreate}, {"AfterCreate", &Schema::AfterCreate},
    {"BeforeUpdate", &Schema::BeforeUpdate}, {"AfterUpdate", &Schema::AfterUpdate},
    {"BeforeSave", &Schema::BeforeSave},     {"AfterSave", &Schema::AfterSave},
    {"BeforeDelete", &Schema::BeforeDelete}, {"AfterDelete", &Schema::AfterDelete},
    {"AfterFind", &Schema::AfterFind},
};

void parseFields(Schema& s);

// Appends the clauses that the field's type adds to every statement of
// each kind to the lists of the field's owning schema, asking a fresh zero
// value of the type.
void addFieldClauses(Field& f) {
  const utils::Capabilities* caps = utils::CapabilitiesOf(*f.IndirectFieldType);
  const struct {
    utils::FieldClauses (*provider)(const void*, const Field&);
    utils::FieldClauses Schema::*list;
  } kinds[] = {
      {caps->create_clauses, &Schema::CreateClauses},
      {caps->query_clauses, &Schema::QueryClauses},
      {caps->update_clauses, &Schema::UpdateClauses},
      {caps->delete_clauses, &Schema::DeleteClauses},
  };
  // Made at the first provider found and shared by the later kinds, so a type without providers
  // costs no allocation.
  std::shared_ptr<void> zero;
  for (const auto& kind : kinds) {
    if (kind.provider == nullptr) continue;
    if (!zero) zero = f.IndirectFieldType->New();
    utils::FieldClauses clauses = kind.provider(zero.get(), f);
    utils::FieldClauses& list = f.Schema->*kind.list;
    list.insert(list.end(), clauses.begin(), clauses.end());
  }
}

}  // namespace

base::Error Parse(const reflect::TypeInfo* t, CacheStore& cache, std::shared_ptr<const Namer> namer,
                  bool auto_embedd, bool use_json_tags, std::shared_ptr<Schema>* out) {
  if (t == nullptr) {
    return base::Errorf("%w: %+v", ErrUnsupportedDataType, reflect::Dynamic());
  }
  const reflect::TypeInfo* model = Strip(t);
  if (model->kind() != reflect::Kind::kStruct) return Unsupported(model);

  // An existing entry may still be in progress on another thread, so its err and fields are read
  // only after Wait.
  if (auto cached = cache.Load(model)) {
    cached->initialized.Wait();
    *out = cached;
    return cached->err;
  }

  // Three sources in rising precedence: the namer's rule, the model's own table name, and the
  // table carried by an embeddedNamer. The model's name is asked of a fresh zero value, so it
  // cannot depend on the contents of a particular record.
  std::string table = namer->TableName(model->Name());
  if (const auto* caps = utils::CapabilitiesOf(*model); caps && caps->table_name) {
    table = caps->table_name(model->New().get());
  }
  if (auto* en = dynamic_cast<const embeddedNamer*>(namer.get())) table = en->Table;

  // These members are set before the schema enters the cache, because getOrParse hands out entries
  // that are not finished yet.
  auto s = std::make_shared<Schema>();
  s->Name = model->Name();
  s->ModelType = model;
  s->Table = table;
  s->namer = namer;
  s->cacheStore = &cache;
  s->AutoEmbedd = auto_embedd;
  s->UseJSONTags = use_json_tags;

  // Another thread may have stored the type since the Load above. Only the thread whose schema was
  // stored goes on to parse; the others discard theirs and wait.
  auto stored = cache.LoadOrStore(model, s);
  if (stored != s) {
    stored->initialized.Wait();
    *out = stored;
    return stored->err;
  }

  parseFields(*s);
  if (s->err) {
    logger::Default()->Error(base::Context(), s->err.Message());
    // Removed before the release, so that a call made once the waiters wake parses again instead
    // of finding the failure. Threads already waiting hold the schema themselves and still read
    // its err.
    cache.Delete(model);
  }
  s->initialized.Release();
  *out = s;
  return s->err;
}

// Does not wait, which matters when models relate to themselves or to each other: the entry is
// published before its fields are parsed, so waiting for it on the parsing thread would never end.
// A cached entry is returned with an empty error, even if its parse has failed or is still to
// fail.
base::Error getOrParse(const reflect::TypeInfo* t, CacheStore& cache,
                       std::shared_ptr<const Namer> namer, bool auto_embedd, bool use_json_tags,
                       std::shared_ptr<Schema>* out) {
  const reflect::TypeInfo* model = Strip(t);
  if (model->kind() != reflect::Kind::kStruct) return Unsupported(model);
  if (auto cached = cache.Load(model)) {
    *out = cached;
    return base::Error();
  }
  return Parse(t, cache, std::move(namer), auto_embedd, use_json_tags, out);
}

base::Error parseRelation(Schema& s, Field& field);

namespace {

void parseFields(Schema& s) {
  const reflect::TypeInfo* model = s.ModelType;
  int position = 0;
  for (const reflect::Field& member : model->Fields()) {
    // Counted before the export check, so positions refer to the record's full member list,
    // including skipped members.
    int pos = position++;
    if (!member.Exported()) continue;
    Field* f = s.ParseField(member, pos);
    if (f->EmbeddedSchema) {
      // An embedded record's fields take the place of the member itself, keeping declaration
      // order.
      s.Fields.insert(s.Fields.end(), f->EmbeddedSchema->Fields.begin(),
                      f->EmbeddedSchema->Fields.end());
    } else {
      s.Fields.push_back(f);
    }
  }

  for (Field* f : s.Fields) {
    // A field without a data type gets no column name here; it is a candidate for the relationship
    // pass below.
    if (f->DBName.empty() && !f->DataType.empty()) {
      f->DBName = s.namer->ColumnName(s.Table, f->Name);
    }
    if (!f->DBName.empty()) {
      auto it = s.FieldsByDBName.find(f->DBName);
      Field* v = it == s.FieldsByDBName.end() ? nullptr : it->second;
      // When two fields claim one column, the later one wins only if it has some permission and a
      // strictly shorter bind path. A path of one name replaces a path of two; at equal length the
      // first stays. DBNames gains the column once, so a replacement keeps the original position.
      if (v == nullptr || ((f->Creatable || f->Updatable || f->Readable) &&
                           f->BindNames.size() < v->BindNames.size())) {
        if (v == nullptr) s.DBNames.push_back(f->DBName);
        s.FieldsByDBName[f->DBName] = f;
        s.FieldsByName[f->Name] = f;
        // The displaced field must leave PrimaryFields too, or the key would list a field that no
        // longer owns its column. The new field joins only if it is a primary key itself.
        if (v != nullptr && v->PrimaryKey) {
          std::erase(s.PrimaryFields, v);
        }
        if (f->PrimaryKey) s.PrimaryFields.push_back(f);
      }
    }
    auto by_name = s.FieldsByName.find(f->Name);
    if (by_name == s.FieldsByName.end()) {
      s.FieldsByName[f->Name] = f;
    } else {
      // A name already taken is handed over only if its holder is marked as ignored.
      // ParseTagSetting stores a bare "-" as both key and value, so "-:all" has the value "all"
      // and does not match.
      auto dash = by_name->second->TagSettings.find("-");
      if (dash != by_name->second->TagSettings.end() && dash->second == "-") {
        s.FieldsByName[f->Name] = f;
      }
    }
    f->setupValuerAndSetter(*s.ModelType);
  }

  // A field found as id or ID is preferred as the key. Without a primary mark it is promoted only
  // when no other field is primary, so an explicit key elsewhere is left alone.
  Field* prioritized = s.LookUpField("id");
  if (prioritized == nullptr) prioritized = s.LookUpField("ID");
  if (prioritized != nullptr) {
    if (prioritized->PrimaryKey) {
      s.PrioritizedPrimaryField = prioritized;
    } else if (s.PrimaryFields.empty()) {
      prioritized->PrimaryKey = true;
      s.PrioritizedPrimaryField = prioritized;
      s.PrimaryFields.push_back(prioritized);
    }
  }
  // A lone primary key of another name is prioritized as well; with several, none is.
  if (s.PrioritizedPrimaryField == nullptr && s.PrimaryFields.size() == 1) {
    s.PrioritizedPrimaryField = s.PrimaryFields[0];
  }
  for (Field* f : s.PrimaryFields) s.PrimaryFieldDBNames.push_back(f->DBName);

  // The map is walked in column-name order, so this list does not follow declaration order.
  for (const auto& [name, f] : s.FieldsByDBName) {
    if (f->HasDefaultValue && f->DefaultValueInterface.IsNil()) {
      s.FieldsWithDefaultDBValue.push_back(f);
    }
  }
  if (Field* p = s.PrioritizedPrimaryField) {
    // An integer key is taken to be generated by the database unless its tag has an AUTOINCREMENT
    // setting, whatever that setting's value.
    if ((p->VELMARDataType == Int || p->VELMARDataType == Uint) &&
        p->TagSettings.find("AUTOINCREMENT") == p->TagSettings.end()) {
      // This is the exact opposite of the condition in the loop above, so the key is not listed
      // twice. It must be tested before HasDefaultValue is set below, which would change the
      // answer.
      if (!p->HasDefaultValue || !p->DefaultValueInterface.IsNil()) {
        s.FieldsWithDefaultDBValue.push_back(p);
      }
      p->HasDefaultValue = true;
      p->AutoIncrement = true;
    }
  }

  if (const auto* caps = utils::CapabilitiesOf(*s.ModelType)) {
    for (size_t i = 0; i < std::size(kHooks); i++) {
      if (caps->hooks & (1u << i)) s.*(kHooks[i].flag) = true;
      // A hook with the right name but the wrong signature only causes a warning; its flag is not
      // set by this bit.
      if (caps->wrong_hooks & (1u << i)) {
        logger::Default()->Warn(
            base::Context(),
            base::Sprintf("Model %v don't match %vInterface, should be `%v(*velmar.DB) error`.",
                          s.String(), kHooks[i].name, kHooks[i].name));
      }
    }
  }

  // A cache with this marker belongs to an embedded record. Relationships and field clauses are
  // left out there, and handled when the outer model walks the merged fields.
  if (!s.cacheStore->HasKey(embeddedCacheKey)) {
    for (Field* f : s.Fields) {
      if (f->DataType.empty() && (f->Creatable || f->Updatable || f->Readable)) {
        // The outcome is read from s.err, not from the returned error.
        parseRelation(s, *f);
        if (s.err) {
          // A field that cannot be related is simply not a relationship;
          // an earlier field-parsing failure is kept, not forgotten here.
          if (!s.field_err) s.err = base::Error();
        } else {
          s.FieldsByName[f->Name] = f;
        }
      }
      addFieldClauses(*f);
    }
  }
  if (s.field_err) s.err = s.field_err;
}

}  // namespace

std::string TagValue(const TagSettings& s, const char* key) {
  auto it = s.find(key);
  return it == s.end() ? std::string() : it->second;
}

// Later duplicates of a key replace earlier ones. With ";" as separator, "size:5;unique" gives
// SIZE = "5" and UNIQUE = "UNIQUE".
TagSettings ParseTagSetting(std::string_view str, std::string_view sep) {
  TagSettings settings;
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t at = str.find(sep, start);
    // An empty separator would match without advancing, so the text is then kept as one piece.
    if (at == std::string_view::npos || sep.empty()) {
      names.emplace_back(str.substr(start));
      break;
    }
    names.emplace_back(str.substr(start, at - start));
    start = at + sep.size();
  }
  // For example, "default:a\;b;size:5" first splits into three pieces; the first two are joined
  // again, giving DEFAULT = "a;b" and SIZE = "5".
  for (size_t i = 0; i < names.size(); i++) {
    // A separator escaped with a backslash joins the next piece; a
    // backslash that ends the last piece is kept as written.
    while (!names[i].empty() && names[i].back() == '\\' && i + 1 < names.size()) {
      names[i].pop_back();
      names[i] += std::string(sep) + names[i + 1];
      names.erase(names.begin() + long(i) + 1);
    }
    if (names[i].empty()) continue;
    std::vector<std::string> values;
    size_t vs = 0;
    const std::string& piece = names[i];
    while (true) {
      size_t at = piece.find(':', vs);
      if (at == std::string::npos) {
        values.push_back(piece.substr(vs));
        break;
      }
      values.push_back(piece.substr(vs, at - vs));
      vs = at + 1;
    }
    std::string key = base::ToUpperASCII(values[0]);
    size_t b = key.find_first_not_of(" \t\n\r\v\f");
    size_t e = key.find_last_not_of(" \t\n\r\v\f");
    key = b == std::string::npos ? "" : key.substr(b, e - b + 1);
    if (values.size() >= 2) {
      std::string value = values[1];
      // Only the first colon separates key from value; later ones are put back, so "default:10:30"
      // keeps "10:30". Keys are trimmed, values are not.
      for (size_t k = 2; k < values.size(); k++) value += ":" + values[k];
      settings[key] = value;
    } else if (!key.empty()) {
      settings[key] = key;
    }
  }
  return settings;
}

// Blanks around names are trimmed but empty positions are kept: "a, b" gives two names, "a,,b"
// gives three with an empty one in the middle. Empty text gives an empty list.
std::vector<std::string> toColumns(std::string_view val) {
  std::vector<std::string> out;
  if (val.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t at = val.find(',', start);
    std::string_view piece =
        val.substr(start, at == std::string_view::npos ? val.npos : at - start);
    size_t b = piece.find_first_not_of(" \t\n\r\v\f");
    size_t e = piece.find_last_not_of(" \t\n\r\v\f");
    out.emplace_back(b == piece.npos ? "" : piece.substr(b, e - b + 1));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::string removeSettingFromTag(std::string_view tag, const std::vector<std::string>& names) {
  std::string out(tag);
  for (const std::string& name : names) {
    // The match ends at a semicolon or at the closing quote, and only the quote is captured as
    // group 5 and written back. Removing foreignKey from velmar:"foreignKey:BoxID;size:5" leaves
    // velmar:"size:5", and from velmar:"foreignKey:BoxID" leaves velmar:"". Case is ignored.
    re2::RE2 re("(?i)(velmar:.*?)(" + name + "(:.*?)?)(;|(\"))");
    re2::RE2::GlobalReplace(&out, re, "\\1\\5");
  }
  return out;
}

}  // namespace norq::velmar::schema
