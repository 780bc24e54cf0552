// The codec every object of the document model shares: reading through a
// shadow record (the object's fields without its codec methods, named with
// "Bis" appended) and writing through a map of keys to values.
//
// Reading decodes the JSON into the shadow record by the platform decoder
// (exact, then case-insensitive key match), then the members whose keys
// are not exactly the shadow's own into a generic map, from which the
// other fixed keys are removed, leaving the extensions. The members under
// the shadow's keys would all be removed, so they are never decoded twice.
// Writing puts the extensions, then every fixed field that is set (or
// marked `oas:"always"` in the shadow's description), and writes the map
// with its keys in ascending byte order, as Go's encoder writes a map.
//
// Internal to the package: only its .cpp files include this header.
//
// Thread-safety: plans are immutable after construction; a map belongs to
// one writing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "openapi3/origin.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::openapi3::internal {

// The key-to-value form of an object under construction; values point into
// the object being written, which must outlive the map.
class ObjectMap {
 public:
  // Puts every extension entry, whatever its key.
  void PutExtensions(const Extensions& ext);
  // Puts key, replacing an entry of the same key.
  void Put(std::string key, const reflect::TypeInfo& type, const void* value);
  void PutGeneric(std::string key, const reflect::Dynamic& value);
  bool Has(std::string_view key) const { return entries_.find(key) != entries_.end(); }

  // Compact JSON, keys in ascending byte order, HTML characters escaped.
  base::Error WriteJSON(std::string* out) const;
  // The map as a generic value whose entries are copies of the values.
  reflect::Dynamic Generic() const;

 private:
  struct Entry {
    const reflect::TypeInfo* type;
    const void* value;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The fixed keys of one shadow record and how they are written.
class ObjectPlan {
 public:
  // extra_fixed: keys the object reads itself (outside the shadow's fields)
  // that must not stay among the extensions.
  ObjectPlan(const reflect::TypeInfo& shadow, bool has_origin,
             std::vector<std::string> extra_fixed = {});

  // Reading steps: decodes data into the fresh shadow record at fresh and
  // fills *ext with the members that are not fixed keys (nil when none).
  // A failure of the first decoding is returned rewritten; *fresh is then
  // to be dropped.
  // inspect, when given, sees every member whose key is not one of the
  // shadow's fields (the extra fixed keys among them) before the fixed
  // keys go.
  base::Error Decode(std::string_view data, void* fresh, Extensions* ext,
                     void (*inspect)(const Extensions& all, void* fresh) = nullptr) const;
  // Puts every fixed field of the shadow record at v that is set or always
  // written; fields tagged `oas:"skip"` are the object's own to write.
  void PutFields(ObjectMap& m, const void* v) const;

 private:
  struct Key {
    std::string name;
    const reflect::TypeInfo* type;
    size_t offset;
    bool always;
  };
  const reflect::TypeInfo& shadow_;
  std::vector<Key> keys_;
  std::vector<std::string> fixed_;  // sorted
  // The fixed keys that are the shadow's fields (the origin's among them);
  // sorted.
  std::vector<std::string> own_;
};

// Whether data is a canonical JSON text (encoding/json/canonical.h) of an
// object or null: then a decoder that would read it into a generic map and
// write each entry out again may decode each member's own text instead.
bool IsCanonicalObject(std::string_view data);

// One member of an object: its key and its value's text.
struct EntryText {
  std::string key;
  std::string_view text;
};

// The entries of data, a JSON object, in ascending key order, each with
// the text that reading the object into a generic map and writing the
// entry out again gives: a part of data itself when data is canonical,
// else held in *held (which must outlive *out). Every such text is
// canonical. False when data is no valid object text or an entry is left
// to that round trip (encoding/json/canonical.h); callers then take the
// round trip, which also gives its errors.
bool EntryTexts(std::string_view data, std::vector<EntryText>* out, std::vector<std::string>* held);

// The rewrite of a decoding error that names the shadow record so that it
// names the object: the text up to the first "Bis", without the decoder's
// phrase that introduces a record type, followed by the rest with every
// further "Bis" removed. Errors without "Bis" between two texts are
// returned unchanged.
base::Error unmarshalError(base::Error err);

// JSON text of a generic value (Go's encoder rules).
base::Error EncodeGeneric(const reflect::Dynamic& v, std::string* out);

}  // namespace norq::openapi3::internal

// Defines MarshalYAML, MarshalJSON and UnmarshalJSON of Type, an object
// whose shadow record Type##Bis is its base and holds Extensions (and
// Origin when has_origin).
#define NORQ_OPENAPI3_OBJECT_CODEC(Type, has_origin)                                               \
  static const ::norq::openapi3::internal::ObjectPlan& Type##CodecPlan() {                         \
    static const ::norq::openapi3::internal::ObjectPlan plan(::norq::reflect::TypeOf<Type##Bis>(), \
                                                             has_origin);                          \
    return plan;                                                                                   \
  }                                                                                                \
  const ::norq::reflect::TypeInfo& Type::ShadowType() {                                            \
    return ::norq::reflect::TypeOf<Type##Bis>();                                                   \
  }                                                                                                \
  ::norq::base::Error Type::MarshalYAML(::norq::reflect::Dynamic* out) const {                     \
    ::norq::openapi3::internal::ObjectMap m;                                                       \
    m.PutExtensions(Extensions);                                                                   \
    Type##CodecPlan().PutFields(m, static_cast<const Type##Bis*>(this));                           \
    *out = m.Generic();                                                                            \
    return {};                                                                                     \
  }                                                                                                \
  ::norq::base::Error Type::MarshalJSON(std::string* out) const {                                  \
    ::norq::openapi3::internal::ObjectMap m;                                                       \
    m.PutExtensions(Extensions);                                                                   \
    Type##CodecPlan().PutFields(m, static_cast<const Type##Bis*>(this));                           \
    return m.WriteJSON(out);                                                                       \
  }                                                                                                \
  ::norq::base::Error Type::UnmarshalJSON(std::string_view data) {                                 \
    Type##Bis fresh;                                                                               \
    if (auto err = Type##CodecPlan().Decode(data, &fresh, &fresh.Extensions)) return err;          \
    static_cast<Type##Bis&>(*this) = std::move(fresh);                                             \
    return {};                                                                                     \
  }
