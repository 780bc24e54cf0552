// Schema: one record type described as a table, and Parse, which builds
// it from the record's description once per handle through the handle's
// schema cache.
//
// Thread-safety: Parse may run on any number of threads at once through one
// cache: exactly one parses a record type while the others wait for it and
// then share the result. A published Schema is only read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "reflect/type_info.h"
#include "velmar/clause/expression.h"
#include "velmar/schema/field.h"
#include "velmar/schema/naming.h"
#include "velmar/schema/relationship.h"
#include "velmar/utils/capabilities.h"

namespace norq::velmar::schema {

// "unsupported data type"
extern const base::Error ErrUnsupportedDataType;

// The text key that marks the private cache of an embedded record.
inline constexpr std::string_view embeddedCacheKey = "embedded_cache_store";

struct Schema;

// The schema cache of one handle: record type to schema, plus text keys
// (the embedded marker, the prepared-statement pool of the root package).
class CacheStore {
 public:
  // The entry for t, or null.
  std::shared_ptr<Schema> Load(const reflect::TypeInfo* t) const;
  // Stores s under t unless an entry exists; returns the entry that is
  // stored afterwards.
  std::shared_ptr<Schema> LoadOrStore(const reflect::TypeInfo* t, std::shared_ptr<Schema> s);
  void Delete(const reflect::TypeInfo* t);
  bool HasKey(std::string_view key) const;
  std::shared_ptr<void> LoadKey(std::string_view key) const;
  void StoreKey(std::string_view key, std::shared_ptr<void> v);

 private:
  mutable std::mutex mu_;
  std::unordered_map<const reflect::TypeInfo*, std::shared_ptr<Schema>> schemas_;
  // Every schema ever stored, so that relationships between schemas of
  // this cache stay valid after a failed parse leaves the map.
  std::vector<std::shared_ptr<Schema>> retained_;
  std::map<std::string, std::shared_ptr<void>, std::less<>> keys_;
};

// A one-shot completion signal.
class Initialized {
 public:
  void Release();
  void Wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool done_ = false;
};

struct Schema {
  std::string Name;
  const reflect::TypeInfo* ModelType = nullptr;
  std::string Table;
  Field* PrioritizedPrimaryField = nullptr;
  std::vector<std::string> DBNames;
  std::vector<Field*> PrimaryFields;
  std::vector<std::string> PrimaryFieldDBNames;
  std::vector<Field*> Fields;
  std::map<std::string, Field*> FieldsByName;
  std::map<std::string, Field*> FieldsByDBName;
  std::vector<Field*> FieldsWithDefaultDBValue;
  schema::Relationships Relationships;
  bool AutoEmbedd = false;
  bool UseJSONTags = false;
  // Added by field types that provide clauses (utils/capabilities.h).
  utils::FieldClauses CreateClauses, QueryClauses, UpdateClauses, DeleteClauses;
  bool BeforeCreate = false, AfterCreate = false, BeforeUpdate = false, AfterUpdate = false,
       BeforeDelete = false, AfterDelete = false, BeforeSave = false, AfterSave = false,
       AfterFind = false;

  base::Error err;
  // The first failure of field parsing; relationship guesses never clear it.
  base::Error field_err;
  schema::Initialized initialized;
  std::shared_ptr<const Namer> namer;
  CacheStore* cacheStore = nullptr;
  // The fields this schema parsed itself (embedded records' fields are
  // owned by their own schemas, kept alive through EmbeddedSchema).
  std::vector<std::unique_ptr<Field>> owned;

  Field* LookUpField(std::string_view name) const;
  // "pkg.Name", the way a schema prints in messages.
  std::string String() const;

  // ParseField of the parser; records failures in err.
  Field* ParseField(const reflect::Field& member, int position);
};

// Parses the record type t (lists, arrays and pointers stripped) into
// cache. A nil t is the untyped nil value.
base::Error Parse(const reflect::TypeInfo* t, CacheStore& cache, std::shared_ptr<const Namer> namer,
                  bool auto_embedd, bool use_json_tags, std::shared_ptr<Schema>* out);
// As Parse, but returns an entry of the cache at once, finished or not.
base::Error getOrParse(const reflect::TypeInfo* t, CacheStore& cache,
                       std::shared_ptr<const Namer> namer, bool auto_embedd, bool use_json_tags,
                       std::shared_ptr<Schema>* out);

// The settings of one annotation text, keys upper-cased.
TagSettings ParseTagSetting(std::string_view str, std::string_view sep);
// The value of the setting key, empty when it is absent.
std::string TagValue(const TagSettings& s, const char* key);
// A comma-separated column list.
std::vector<std::string> toColumns(std::string_view val);
// The annotation text without the named velmar settings.
std::string removeSettingFromTag(std::string_view tag, const std::vector<std::string>& names);

}  // namespace norq::velmar::schema
