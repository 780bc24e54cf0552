/*
 * Takes one token of a JSON Pointer from a place in the typed model to the next, working on a
 * Cursor, a type descriptor paired with an untyped address. DrillStep tries the document's special
 * cases first and hands the rest to DrillIntoField, which switches on the reflected kind. Both
 * consult a table from type to Kind, built on first use, that tells how a record, a reference
 * wrapper, a container or a named map is searched. The cursors they give point into the model
 * itself and not at copies, so they last no longer than the value they point at.
 */
#include "openapi3/drill.h"

#include <charconv>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "openapi3/components.h"
#include "openapi3/example.h"
#include "openapi3/info.h"
#include "openapi3/media_type.h"
#include "openapi3/openapi3.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3::internal {

namespace {

// How one model type is searched; a null member means that way does not apply to the type.
// DrillIntoField tries the keys before the wrapper, and the wrapper before the extensions.
struct Kind {
  const reflect::TypeInfo* shadow = nullptr;
  // The shadow's fields that have a key, with that key, read from the
  // field tags once.
  std::vector<std::pair<std::string, const reflect::Field*>> keys;
  Cursor (*wrapper_value)(void*) = nullptr;
  // Serves Paths, Responses and Callback, whose entries are reached through Raw() and not through
  // fields; DrillStep tries it before the general step.
  base::Error (*container_entry)(void*, const std::string&, Cursor*) = nullptr;
  // For maps keyed by name: the value under a key, or null. Others are
  // searched entry by entry.
  const void* (*map_find)(const void*, const std::string&) = nullptr;
};

// The cursor names the Value member itself under its declared type. A pointer member is not
// followed here, so a null one comes to light only when the next step follows it.
template <class W>
Cursor ValueOf(void* w) {
  return Cursor{&reflect::TypeOf<decltype(W::Value)>(), &static_cast<W*>(w)->Value};
}

base::Error MapKeyNotFound(const std::string& key) {
  return base::Errorf("map key %q not found", key);
}

// A null Raw() reads as an empty container, with the same error as an absent key. The cast drops
// const because a Cursor carries a mutable address.
template <class C>
base::Error EntryOf(void* c, const std::string& key, Cursor* out) {
  const auto* raw = static_cast<C*>(c)->Raw();
  if (!raw) return MapKeyNotFound(key);
  auto it = raw->find(key);
  if (it == raw->end()) return MapKeyNotFound(key);
  *out = Cursor{&reflect::TypeOf<std::decay_t<decltype(it->second)>>(),
                const_cast<void*>(static_cast<const void*>(&it->second))};
  return {};
}

// Returns the address of the stored value, not a copy; the caller supplies the type from the map's
// element descriptor.
template <class M>
const void* FindIn(const void* m, const std::string& key) {
  const auto& items = static_cast<const M*>(m)->Items();
  auto it = items.find(key);
  return it == items.end() ? nullptr : &it->second;
}

// The table is allocated once and never deleted, so it can still be used during static
// destruction; the language makes concurrent first calls wait for a single initialization. Lookup
// is by descriptor address, so a type missing from the lists below is simply not found and gets
// the generic treatment.
const std::unordered_map<const reflect::TypeInfo*, Kind>& Kinds() {
  static const auto* kinds = [] {
    auto* m = new std::unordered_map<const reflect::TypeInfo*, Kind>();
    auto object = [&](const reflect::TypeInfo& t, const reflect::TypeInfo& shadow) {
      Kind& k = (*m)[&t];
      k.shadow = &shadow;
      for (const reflect::Field& f : shadow.Fields()) {
        reflect::TagValue tag(f.tag.Get("json"));
        // Fields without a JSON name, or tagged "-", get no key. That leaves out the Extensions
        // member, which DrillIntoField searches last.
        if (tag.Name().empty() || tag.Name() == "-") continue;
        k.keys.emplace_back(tag.Name(), &f);
      }
    };
#define NORQ_OBJECT(X) object(reflect::TypeOf<X>(), X::ShadowType())
    NORQ_OBJECT(Info);
    NORQ_OBJECT(Contact);
    NORQ_OBJECT(License);
    NORQ_OBJECT(Server);
    NORQ_OBJECT(ServerVariable);
    NORQ_OBJECT(Tag);
    NORQ_OBJECT(ExternalDocs);
    NORQ_OBJECT(XML);
    NORQ_OBJECT(SecurityScheme);
    NORQ_OBJECT(OAuthFlows);
    NORQ_OBJECT(OAuthFlow);
    NORQ_OBJECT(Example);
    NORQ_OBJECT(Link);
    NORQ_OBJECT(Discriminator);
    NORQ_OBJECT(Schema);
    NORQ_OBJECT(PathItem);
    NORQ_OBJECT(Operation);
    NORQ_OBJECT(Parameter);
    NORQ_OBJECT(RequestBody);
    NORQ_OBJECT(Response);
    NORQ_OBJECT(MediaType);
    NORQ_OBJECT(Encoding);
    NORQ_OBJECT(Components);
    NORQ_OBJECT(T);
#undef NORQ_OBJECT
#define NORQ_WRAPPER(W) (*m)[&reflect::TypeOf<W>()].wrapper_value = &ValueOf<W>
    NORQ_WRAPPER(CallbackRef);
    NORQ_WRAPPER(ExampleRef);
    NORQ_WRAPPER(HeaderRef);
    NORQ_WRAPPER(LinkRef);
    NORQ_WRAPPER(ParameterRef);
    NORQ_WRAPPER(RequestBodyRef);
    NORQ_WRAPPER(ResponseRef);
    NORQ_WRAPPER(SchemaRef);
    NORQ_WRAPPER(SecuritySchemeRef);
#undef NORQ_WRAPPER
    (*m)[&reflect::TypeOf<Paths>()].container_entry = &EntryOf<Paths>;
    (*m)[&reflect::TypeOf<Responses>()].container_entry = &EntryOf<Responses>;
    (*m)[&reflect::TypeOf<Callback>()].container_entry = &EntryOf<Callback>;
#define NORQ_MAP(M) (*m)[&reflect::TypeOf<M>()].map_find = &FindIn<M>
    NORQ_MAP(Schemas);
    NORQ_MAP(ParametersMap);
    NORQ_MAP(Headers);
    NORQ_MAP(RequestBodies);
    NORQ_MAP(ResponseBodies);
    NORQ_MAP(SecuritySchemes);
    NORQ_MAP(Examples);
    NORQ_MAP(Links);
    NORQ_MAP(Callbacks);
    NORQ_MAP(Content);
    NORQ_MAP(Extensions);
#undef NORQ_MAP
    return m;
  }();
  return *kinds;
}

const Kind* KindOf(const reflect::TypeInfo* t) {
  auto it = Kinds().find(t);
  return it == Kinds().end() ? nullptr : &it->second;
}

base::Error NotTraversable() { return base::New("not a map, slice nor struct"); }

// Follows at most one pointer and then at most one generic value before looking at the kind, where
// Deref follows a chain to its end. A null at either stage is an error, since there is nothing to
// step into.
base::Error DrillIntoField(Cursor c, const std::string& name, Cursor* out) {
  if (c.type && c.type->kind() == reflect::Kind::kPointer) {
    void* p = c.type->ops().pointee(c.value);
    if (!p) return NotTraversable();
    c = Cursor{&c.type->Elem(), p};
  }
  if (c.type && c.type->kind() == reflect::Kind::kInterface) {
    auto* d = static_cast<reflect::Dynamic*>(c.value);
    if (d->IsNil()) return NotTraversable();
    c = Cursor{d->Type(), d->Mutable()};
  }
  if (!c.type || !c.value) return NotTraversable();
  switch (c.type->kind()) {
    case reflect::Kind::kMap: {
      if (const Kind* k = KindOf(c.type); k && k->map_find) {
        const void* found = k->map_find(c.value, name);
        if (!found) return MapKeyNotFound(name);
        *out = Cursor{&c.type->Elem(), const_cast<void*>(found)};
        return {};
      }
      struct Ctx {
        const std::string* name;
        const void* found = nullptr;
      } ctx{&name};
      // The walk has no early exit, so the callback keeps the first match and ignores later
      // entries. Keys are read as std::string through an untyped pointer, so a map that gets here
      // must have keys of that type.
      c.type->ops().map_range(c.value, &ctx, [](void* x, const void* k, const void* v) {
        auto* cx = static_cast<Ctx*>(x);
        if (!cx->found && *static_cast<const std::string*>(k) == *cx->name) cx->found = v;
      });
      if (!ctx.found) return MapKeyNotFound(name);
      *out = Cursor{&c.type->Elem(), const_cast<void*>(ctx.found)};
      return {};
    }
    case reflect::Kind::kSlice: {
      uint32_t index = 0;
      // An unsigned from_chars accepts no sign and skips no white space, so "-1" and " 1" are
      // invalid syntax, while "01" is read as 1. The largest index that parses is 4294967295;
      // 4294967296 is out of range.
      auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
      if (ec == std::errc::result_out_of_range) {
        return base::Errorf("strconv.ParseUint: parsing %q: value out of range", name);
      }
      // Parsing may stop early without an error: "2x" gives 2 with p at the "x", so p must have
      // reached the end.
      if (ec != std::errc() || p != name.data() + name.size() || name.empty()) {
        return base::Errorf("strconv.ParseUint: parsing %q: invalid syntax", name);
      }
      // An index equal to the length is refused: in a list of two, "1" is the last that works and
      // "2" is out of bounds.
      if (index >= c.type->ops().len(c.value)) return base::New("slice index out of bounds");
      *out = Cursor{&c.type->Elem(), c.type->ops().index(c.value, index)};
      return {};
    }
    case reflect::Kind::kStruct: {
      const Kind* k = KindOf(c.type);
      if (k && k->shadow) {
        for (const auto& [key, f] : k->keys) {
          if (key != name) continue;
          *out = Cursor{&f->Type(), f->Address(c.value)};
          return {};
        }
      }
      // The token is looked up in the wrapped value, not in the wrapper. The recursive call
      // follows the Value pointer and reports a null one as not traversable.
      if (k && k->wrapper_value) return DrillIntoField(k->wrapper_value(c.value), name, out);
      if (k && k->shadow) {
        // The cast is unchecked and relies on Extensions being the first field of every shadow
        // registered above. Declared keys were tried before, so an extension cannot hide a field
        // of the same name.
        const reflect::Field& first = k->shadow->Fields().front();
        auto* ext = static_cast<Extensions*>(first.Address(c.value));
        if (auto it = ext->find(name); it != ext->end()) {
          *out = Cursor{&reflect::TypeOf<reflect::Dynamic>(), &it->second};
          return {};
        }
      }
      return base::Errorf("struct field %q not found", name);
    }
    default:
      return NotTraversable();
  }
}

}  // namespace

// The two kinds of null end differently: a null pointer gives back the cursor at the pointer, with
// its type, while a nil generic value gives an empty cursor.
Cursor Deref(Cursor c) {
  while (c.type && c.value) {
    if (c.type->kind() == reflect::Kind::kPointer) {
      void* p = c.type->ops().pointee(c.value);
      if (!p) return c;
      c = Cursor{&c.type->Elem(), p};
    } else if (c.type->kind() == reflect::Kind::kInterface) {
      auto* d = static_cast<reflect::Dynamic*>(c.value);
      if (d->IsNil()) return Cursor{};
      c = Cursor{d->Type(), d->Mutable()};
    } else {
      break;
    }
  }
  return c;
}

// The cursor is not dereferenced first, so a pointer to a wrapper answers false. On false, *out is
// left as it was.
bool WrapperValue(Cursor c, Cursor* out) {
  const Kind* k = KindOf(c.type);
  if (!k || !k->wrapper_value) return false;
  *out = k->wrapper_value(c.value);
  return true;
}

base::Error DrillStep(Cursor c, const std::string& token, Cursor* out) {
  Cursor d = Deref(c);
  if (d.type == &reflect::TypeOf<T>() && token.empty()) {
    *out = Cursor{&reflect::TypeOf<Extensions>(), &static_cast<T*>(d.value)->Extensions};
    return {};
  }
  // Answers with what the keyword holds and not with the struct around it: the bool when Has is
  // set, otherwise the Schema pointer. That pointer may be null; this step then still succeeds and
  // the next one fails.
  if (d.type == &reflect::TypeOf<SchemaRef>() && token == "additionalProperties") {
    auto* w = static_cast<SchemaRef*>(d.value);
    if (!w->Value) return NotTraversable();
    AdditionalProperties& ap = w->Value->AdditionalProperties;
    if (ap.Has) {
      *out = Cursor{&reflect::TypeOf<bool>(), ap.Has.get()};
    } else {
      *out = Cursor{&reflect::TypeOf<reflect::Ptr<SchemaRef>>(), &ap.Schema};
    }
    return {};
  }
  if (const Kind* k = KindOf(d.type); k && k->container_entry && d.value) {
    return k->container_entry(d.value, token, out);
  }
  // The original cursor goes on, not d, because DrillIntoField does its own, shallower following
  // of pointers and generic values.
  return DrillIntoField(c, token, out);
}

}  // namespace norq::openapi3::internal
