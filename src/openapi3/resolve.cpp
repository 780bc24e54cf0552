// Reference resolution: the walk of a decoded document that gives every
// reference wrapper it reaches the object its reference designates.
//
// Targets are shared, not copied (path items excepted), so a document with
// many references to one schema holds it once. A reference met again while
// its own resolution is under way is parked in the loader's backtrack list
// and filled in when that resolution ends, which turns recursive schemas
// into cyclic graphs instead of endless recursion.

#include <algorithm>
#include <memory>
#include <set>
#include <type_traits>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/stack_guard.h"
#include "openapi3/drill.h"
#include "openapi3/loader.h"
#include "openapi3/media_type.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

namespace internal {

namespace json = encoding::json;

const base::Error errMUSTCallback = base::New("invalid callback: value MUST be an object");
const base::Error errMUSTExample = base::New("invalid example: value MUST be an object");
const base::Error errMUSTHeader = base::New("invalid header: value MUST be an object");
const base::Error errMUSTLink = base::New("invalid link: value MUST be an object");
const base::Error errMUSTParameter = base::New("invalid parameter: value MUST be an object");
const base::Error errMUSTPathItem = base::New("invalid path item: value MUST be an object");
const base::Error errMUSTRequestBody = base::New("invalid requestBody: value MUST be an object");
const base::Error errMUSTResponse = base::New("invalid response: value MUST be an object");
const base::Error errMUSTSchema = base::New("invalid schema: value MUST be an object");
const base::Error errMUSTSecurityScheme =
    base::New("invalid securityScheme: value MUST be an object");
const base::Error errRefsTooDeep = base::New("references nested too deeply to resolve");

namespace {

using Loc = std::optional<URI>;

// The owner of a wrapper that lives in the document itself.
const std::shared_ptr<void> kNoOwner;

template <class W>
struct KindOf;
#define NORQ_KIND(W, err, readable, descends)               \
  template <>                                               \
  struct KindOf<W> {                                        \
    static const base::Error& Error() { return err; }       \
    static constexpr std::string_view kReadable = readable; \
    static constexpr bool kDescends = descends;             \
  }
NORQ_KIND(CallbackRef, errMUSTCallback, "ref to callback object", true);
NORQ_KIND(ExampleRef, errMUSTExample, "ref to example object", false);
NORQ_KIND(HeaderRef, errMUSTHeader, "ref to header object", true);
NORQ_KIND(LinkRef, errMUSTLink, "ref to link object", false);
NORQ_KIND(ParameterRef, errMUSTParameter, "ref to parameter object", true);
NORQ_KIND(RequestBodyRef, errMUSTRequestBody, "ref to requestBody object", true);
NORQ_KIND(ResponseRef, errMUSTResponse, "ref to response object", true);
NORQ_KIND(SchemaRef, errMUSTSchema, "ref to schema object", true);
NORQ_KIND(SecuritySchemeRef, errMUSTSecurityScheme, "ref to securityScheme object", false);
NORQ_KIND(PathItem, errMUSTPathItem, "pathItem object", true);
#undef NORQ_KIND

std::string unescapeRefString(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && i + 1 < s.size() && s[i + 1] == '1') {
      out.push_back('/');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  std::string res;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') {
      res.push_back('~');
      ++i;
    } else {
      res.push_back(out[i]);
    }
  }
  return res;
}

base::Error failedToResolveRefFragmentPart(const std::string& value, const std::string& what) {
  return base::Errorf("failed to resolve %q in fragment in URI: %q", what, value);
}

URI join(const Loc& base, const URI& rel) {
  if (!base) return rel;
  URI out = *base;
  std::string dir = base->Path;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "" : dir.substr(0, slash);
  out.Path = CleanPath(dir.empty() ? rel.Path : dir + "/" + rel.Path);
  return out;
}

URI resolvePath(const Loc& base, const URI& comp) {
  if (comp.Path.empty() || !comp.Host.empty()) return comp;
  if ((comp.Scheme.empty() || comp.Scheme == "file") && !comp.Path.starts_with("/")) {
    return join(base, comp);
  }
  return comp;
}

base::Error resolvePathWithRef(const std::string& ref, const Loc& root, URI* out) {
  URI parsed;
  if (auto err = ParseURI(ref, &parsed)) {
    return base::Errorf("cannot parse reference: %q: %w", ref, err);
  }
  *out = resolvePath(root, parsed);
  out->Fragment = parsed.Fragment;
  return {};
}

template <class V>
using IsDescending = std::bool_constant<!std::is_same_v<V, SecurityScheme> &&
                                        !std::is_same_v<V, Example> && !std::is_same_v<V, Link>>;

// A pointer to p's object that does not own it.
template <class V>
reflect::Ptr<V> Borrow(const reflect::Ptr<V>& p) {
  return reflect::Ptr<V>(std::shared_ptr<V>(std::shared_ptr<V>(), p.get()));
}

template <class V>
bool IsBorrowed(const std::shared_ptr<V>& p) {
  return p && p.use_count() == 0;
}

// Whether op holds p through owning pointers alone: as a path item of one
// of its callbacks or, further down, of the operations those hold.
// Borrowed pointers lead to objects owned elsewhere and are not followed.
bool HoldsPathItem(const Operation& op, const PathItem* p, std::set<const Operation*>* seen) {
  if (!seen->insert(&op).second) return false;
  for (const auto& [name, ref] : op.Callbacks) {
    if (!ref || !ref->Value || IsBorrowed(ref->Value.Shared())) continue;
    const auto* items = ref->Value->Raw();
    if (items == nullptr) continue;
    for (const auto& [key, item] : *items) {
      if (!item) continue;
      if (item.get() == p) return true;
      for (const auto& [method, sub] : item->Operations()) {
        if (!IsBorrowed(sub.Shared()) && HoldsPathItem(*sub, p, seen)) return true;
      }
    }
  }
  return false;
}

// The fields of a path item copied into p, which shares its operations.
// An operation that holds p itself (a callback that refers back to the
// path around it) is kept through a borrowed pointer: owning it would make
// a cycle of owning pointers that is never freed. p lives inside that
// operation, so the operation outlasts it.
void CopyPathItemInto(PathItem* p, const PathItemBis& from) {
  static_cast<PathItemBis&>(*p) = from;
  for (const auto& [method, op] : p->Operations()) {
    std::set<const Operation*> seen;
    if (!IsBorrowed(op.Shared()) && HoldsPathItem(*op, p, &seen)) {
      p->SetOperation(method, Borrow(op));
    }
  }
}

template <class M>
std::vector<std::string> SortedKeys(const M& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

class Resolver {
 public:
  explicit Resolver(Loader& l) : l_(l) {}

  base::Error Doc(T& doc, const Loc& loc) {
    if (const auto& c = doc.Components) {
      if (auto err = Map<HeaderRef>(&doc, c->Headers, loc)) return err;
      if (auto err = Map<ParameterRef>(&doc, c->Parameters, loc)) return err;
      if (auto err = Map<RequestBodyRef>(&doc, c->RequestBodies, loc)) return err;
      if (auto err = Map<ResponseRef>(&doc, c->Responses, loc)) return err;
      if (auto err = Map<SchemaRef>(&doc, c->Schemas, loc)) return err;
      if (auto err = Map<SecuritySchemeRef>(&doc, c->SecuritySchemes, loc)) return err;
      if (auto err = Map<ExampleRef>(&doc, c->Examples, loc)) return err;
      if (auto err = Map<CallbackRef>(&doc, c->Callbacks, loc)) return err;
    }
    if (doc.Paths && doc.Paths->Raw()) {
      for (const std::string& k : SortedKeys(*doc.Paths->Raw())) {
        if (auto item = doc.Paths->Value(k)) {
          if (auto err = PathItemRef(&doc, item.get(), loc)) return err;
        }
      }
    }
    return {};
  }

 private:
  template <class W, class M>
  base::Error Map(T* doc, const M& m, const Loc& loc) {
    for (const auto& [k, w] : m) {  // ascending key order
      if (auto err = Wrapper(doc, w.get(), loc)) return err;
    }
    return {};
  }

  template <class W, class M>
  base::Error SortedMap(T* doc, const M& m, const Loc& loc) {
    return Map<W>(doc, m, loc);
  }

  // Every step of the walk that can lead deeper (a chain of references, or
  // the objects a value holds, the path items of callbacks included)
  // passes through a wrapper, so checking there bounds the walk by the
  // stack the task has left. The error names ref, or else the reference
  // whose value is being walked.
  base::Error CheckDepth(const std::string& ref) const {
    if (!json::StackLow()) return {};
    const std::string& at = ref.empty() && !l_.visitedPath.empty() ? l_.visitedPath.back() : ref;
    if (at.empty()) return errRefsTooDeep;
    return base::Errorf("error resolving reference %q: %w", at, errRefsTooDeep);
  }

  void VisitRef(const std::string& ref) {
    l_.visitedRefs.insert(ref);
    l_.visitedPath.push_back(ref);
  }

  void UnvisitRef(const std::string& ref, const reflect::TypeInfo& t, const void* v) {
    if (auto it = l_.backtrack.find(ref); it != l_.backtrack.end()) {
      std::vector<Loader::Backtrack> callbacks = std::move(it->second);
      l_.backtrack.erase(it);
      for (const auto& cb : callbacks) cb(t, v);
    }
    l_.visitedRefs.erase(ref);
    if (!l_.visitedPath.empty()) l_.visitedPath.pop_back();
  }

  base::Error resolveRefPath(const std::string& ref, const Loc& path, URI* out) {
    if (ref.starts_with("#")) {
      *out = path.value_or(URI());
      out->Fragment = ref;
      return {};
    }
    if (auto err = l_.allowsExternalRefs(ref)) return err;
    return resolvePathWithRef(ref, path, out);
  }

  base::Error LoadSingleElement(const std::string& ref, const Loc& base, const reflect::TypeInfo& t,
                                void* v, URI* out) {
    if (auto err = l_.allowsExternalRefs(ref)) return err;
    URI loc;
    if (auto err = resolvePathWithRef(ref, base, &loc)) return err;
    if (!loc.Fragment.empty()) return base::Errorf("unexpected ref fragment %q", loc.Fragment);
    std::string data;
    if (auto err = l_.readURL(loc, &data)) return err;
    if (auto err = unmarshal(data, t, v, IncludeOrigin)) return err;
    *out = loc;
    return {};
  }

  // The document to search, the reference within it and its location.
  base::Error RefAndDocument(T* doc, const std::string& ref, const Loc& path, T** out_doc,
                             std::string* out_ref, Loc* out_path, reflect::Ptr<T>* keep) {
    if (ref.starts_with("#")) {
      *out_doc = doc;
      *out_ref = ref;
      *out_path = path;
      return {};
    }
    URI loc;
    if (auto err = resolveRefPath(ref, path, &loc)) return err;
    *out_ref = "#" + loc.Fragment;
    loc.Fragment.clear();
    if (auto err = l_.loadFromURIInternal(loc, keep)) {
      return base::Errorf("error resolving reference %q: %w", ref, err);
    }
    *out_doc = keep->get();
    *out_path = loc;
    return {};
  }

  base::Error Drill(Cursor start, const std::string& followed, const std::string& fragment,
                    Cursor* out) {
    Cursor cur = start;
    std::string_view rest = std::string_view(fragment).substr(1);
    while (true) {
      size_t slash = rest.find('/');
      std::string part = unescapeRefString(rest.substr(0, slash));
      Cursor next;
      if (auto err = DrillStep(cur, part, &next)) {
        return base::Errorf("%s: %w", failedToResolveRefFragmentPart(followed, part).Message(),
                            err);
      }
      if (!next.type || !next.value ||
          (next.type->kind() == reflect::Kind::kInterface &&
           static_cast<reflect::Dynamic*>(next.value)->IsNil())) {
        return failedToResolveRefFragmentPart(followed, part);
      }
      cur = next;
      if (slash == std::string_view::npos) break;
      rest = rest.substr(slash + 1);
    }
    *out = cur;
    return {};
  }

  template <class R>
  [[gnu::noinline]] base::Error Component(T* doc, const std::string& ref, const Loc& path,
                                          R* resolved, T** comp_doc, Loc* comp_path,
                                          reflect::Ptr<T>* keep) {
    std::string followed;
    if (auto err = RefAndDocument(doc, ref, path, comp_doc, &followed, comp_path, keep)) {
      return err;
    }
    URI parsed;
    if (auto err = ParseURI(followed, &parsed)) {
      return base::Errorf("cannot parse reference: %q: %v", followed, err.Message());
    }
    std::string fragment = parsed.Fragment.empty() ? "/" : parsed.Fragment;
    if (!fragment.starts_with("/")) {
      return base::Errorf("expected fragment prefix '#/' in URI %q", followed);
    }
    Cursor found;
    reflect::Dynamic raw;
    base::Error err = Drill(Cursor{&reflect::TypeOf<T>(), *comp_doc}, followed, fragment, &found);
    if (err) {
      if (!path) return err;
      std::string data;
      if (l_.readURL(*path, &data) ||
          unmarshal(data, reflect::TypeOf<reflect::Dynamic>(), &raw, IncludeOrigin) ||
          Drill(Cursor{&reflect::TypeOf<reflect::Dynamic>(), &raw}, followed, fragment, &found)) {
        return err;
      }
    }
    URI where = comp_path->value_or(URI());
    where.Fragment = fragment;
    Cursor d = Deref(found);
    auto bad = [&] {
      return base::Errorf("bad data in %q (expecting %s)", followed, KindOf<R>::kReadable);
    };
    if (d.type == &reflect::TypeOf<R>()) {
      R* target = static_cast<R*>(d.value);
      if constexpr (!std::is_same_v<R, PathItem>) target->setRefPath(where);
      *resolved = *target;
      return {};
    }
    if (d.type == &reflect::TypeOf<reflect::Dynamic::Object>()) {
      std::string text;
      if (json::AppendValue(&text, *d.type, d.value) || resolved->UnmarshalJSON(text)) {
        return bad();
      }
      if constexpr (!std::is_same_v<R, PathItem>) l_.kept.push_back(resolved->Value.Shared());
      if constexpr (!std::is_same_v<R, PathItem>) resolved->setRefPath(where);
      return {};
    }
    return bad();
  }

  // Where a reference's target was found: the document (kept alive when it
  // is another one) and its location.
  struct Found {
    explicit Found(T* d) : doc(d) {}
    T* doc;
    Loc path;
    reflect::Ptr<T> keep;
  };
  // A target wrapper: a copy of the one found, resolved in turn so that a
  // chain of references is followed to its end.
  template <class W>
  struct Next : Found {
    using Found::Found;
    W wrapper;
  };

  // The cycle test's callback: w gets the value its reference resolves to
  // once that resolution, under way further up, ends.
  template <class W>
  [[gnu::noinline]] void Park(W* w, const Loc& loc, const std::shared_ptr<void>& owner) {
    using V = typename decltype(W::Value)::element_type;
    l_.backtrack[w->Ref].push_back(
        [this, w, ref = w->Ref, loc, owner](const reflect::TypeInfo& t, const void* v) {
          if (&t != &reflect::TypeOf<reflect::Ptr<V>>()) return;
          w->Value = Borrow(*static_cast<const reflect::Ptr<V>*>(v));
          URI p;
          if (!w->refPath && !resolveRefPath(ref, loc, &p)) {
            w->refPath = std::make_shared<const URI>(std::move(p));
          }
        });
  }

  [[gnu::noinline]] void ParkPathItem(PathItem* p, const std::shared_ptr<void>& owner) {
    l_.backtrack[p->Ref].push_back([p, owner](const reflect::TypeInfo& t, const void* v) {
      if (&t != &reflect::TypeOf<PathItem>()) return;
      CopyPathItemInto(p, *static_cast<const PathItem*>(v));
    });
  }

  // The fields of the path item p refers to, copied into p; *found says
  // where to descend from, and stays null when the target is no path item
  // (p is then finished without error).
  [[gnu::noinline]] base::Error FollowPathItem(T* doc, PathItem* p, const Loc& loc,
                                               std::unique_ptr<Found>* found) {
    if (p->Ref.find('#') == std::string::npos) {
      PathItem item;
      URI got;
      if (auto err = LoadSingleElement(p->Ref, loc, reflect::TypeOf<PathItem>(), &item, &got)) {
        return err;
      }
      static_cast<PathItemBis&>(*p) = static_cast<PathItemBis&>(item);
      *found = std::make_unique<Found>(doc);
      (*found)->path = got;
      return {};
    }
    PathItem target;
    auto at = std::make_unique<Found>(doc);
    if (auto err = Component(doc, p->Ref, loc, &target, &at->doc, &at->path, &at->keep)) {
      return base::Is(err, errMUSTPathItem) ? base::Error() : err;
    }
    CopyPathItemInto(p, target);
    *found = std::move(at);
    return {};
  }

  // A reference without fragment: the whole other document is the value.
  template <class W>
  [[gnu::noinline]] base::Error LoadWhole(W* w, const Loc& loc, std::unique_ptr<Loc>* elsewhere) {
    using V = typename decltype(W::Value)::element_type;
    auto v = reflect::Ptr<V>::Make();
    URI got;
    if (auto err = LoadSingleElement(w->Ref, loc, reflect::TypeOf<V>(), v.get(), &got)) {
      return err;
    }
    l_.kept.push_back(v.Shared());
    w->Value = Borrow(v);
    if constexpr (IsDescending<V>::value) {
      w->setRefPath(got);
      *elsewhere = std::make_unique<Loc>(got);
    } else {
      w->setRefPath(loc);
    }
    return {};
  }

  // Resolves w's reference and descends into the value it designates.
  template <class W>
  [[gnu::noinline]] base::Error Follow(T* doc, W* w, const Loc& loc) {
    const std::string ref = w->Ref;
    VisitRef(ref);
    // Set when the value came from another document, whose location the
    // descent then uses.
    std::unique_ptr<Loc> elsewhere;
    if (ref.find('#') == std::string::npos) {
      if (auto err = LoadWhole(w, loc, &elsewhere)) return err;
    } else {
      auto next = std::make_shared<Next<W>>(doc);
      if (auto err =
              Component(doc, ref, loc, &next->wrapper, &next->doc, &next->path, &next->keep)) {
        return err;
      }
      base::Error err = Wrapper(next->doc, &next->wrapper, next->path, next);
      if (err && base::Is(err, KindOf<W>::Error())) return {};
      if (err) return err;
      w->Value = Borrow(next->wrapper.Value);
      w->setRefPath(next->wrapper.refPath);
    }
    base::Error err;
    if (w->Value) err = Descend(doc, *w->Value, elsewhere ? *elsewhere : loc);
    UnvisitRef(ref, reflect::TypeOf<decltype(w->Value)>(), &w->Value);
    return err;
  }

 public:
  // One wrapper; owner keeps a temporary wrapper alive for the callbacks
  // that may be parked on it.
  //
  // Wrapper, Follow and Descend are on the stack once per reference of a
  // chain and per level of nesting, so their frames keep only what the
  // deeper steps need; the rarer branches live in functions of their own.
  template <class W>
  base::Error Wrapper(T* doc, W* w, const Loc& loc, const std::shared_ptr<void>& owner = kNoOwner) {
    const base::Error& kind_err = KindOf<W>::Error();
    if (!w) return kind_err;
    if (auto err = CheckDepth(w->Ref)) return err;
    if (w->Ref.empty()) {
      if constexpr (std::is_same_v<W, ExampleRef>) return {};
      if (!w->Value) return kind_err;
      return Descend(doc, *w->Value, loc);
    }
    if (w->Value) return {};
    if (l_.visitedRefs.count(w->Ref)) {
      Park(w, loc, owner);
      return {};
    }
    return Follow(doc, w, loc);
  }

  // One path item; as Wrapper, the frame holds only what the descent needs.
  base::Error PathItemRef(T* doc, PathItem* p, const Loc& loc,
                          const std::shared_ptr<void>& owner = kNoOwner) {
    if (!p) return errMUSTPathItem;
    if (p->Ref.empty()) return DescendPathItem(doc, *p, loc);
    if (!p->Summary.empty() || !p->Description.empty() || !p->Operations().empty() ||
        !p->Servers.empty() || !p->Parameters.empty()) {
      return {};
    }
    if (l_.visitedRefs.count(p->Ref)) {
      ParkPathItem(p, owner);
      return {};
    }
    const std::string ref = p->Ref;
    VisitRef(ref);
    std::unique_ptr<Found> found;
    if (auto err = FollowPathItem(doc, p, loc, &found)) return err;
    if (!found) return {};
    p->Ref = ref;
    base::Error err = DescendPathItem(found->doc, *p, found->path);
    UnvisitRef(ref, reflect::TypeOf<PathItem>(), p);
    return err;
  }

 private:
  base::Error DescendPathItem(T* doc, PathItem& p, const Loc& loc) {
    for (const auto& param : p.Parameters) {
      if (auto err = Wrapper(doc, param.get(), loc)) return err;
    }
    for (const auto& [method, op] : p.Operations()) {
      for (const auto& param : op->Parameters) {
        if (auto err = Wrapper(doc, param.get(), loc)) return err;
      }
      if (op->RequestBody) {
        if (auto err = Wrapper(doc, op->RequestBody.get(), loc)) return err;
      }
      if (op->Responses && op->Responses->Raw()) {
        for (const std::string& k : SortedKeys(*op->Responses->Raw())) {
          if (auto err = Wrapper(doc, op->Responses->Value(k).get(), loc)) return err;
        }
      }
      if (auto err = Map<CallbackRef>(doc, op->Callbacks, loc)) return err;
    }
    return {};
  }

  base::Error Descend(T*, SecurityScheme&, const Loc&) { return {}; }
  base::Error Descend(T*, Example&, const Loc&) { return {}; }
  base::Error Descend(T*, Link&, const Loc&) { return {}; }

  base::Error Descend(T* doc, Schema& s, const Loc& loc) {
    if (s.Items) {
      if (auto err = Wrapper(doc, s.Items.get(), loc)) return err;
    }
    if (auto err = Map<SchemaRef>(doc, s.Properties, loc)) return err;
    if (s.AdditionalProperties.Schema) {
      if (auto err = Wrapper(doc, s.AdditionalProperties.Schema.get(), loc)) return err;
    }
    if (s.Not) {
      if (auto err = Wrapper(doc, s.Not.get(), loc)) return err;
    }
    for (const SchemaRefs* list : {&s.AllOf, &s.AnyOf, &s.OneOf}) {
      for (const auto& sub : *list) {
        if (auto err = Wrapper(doc, sub.get(), loc)) return err;
      }
    }
    return {};
  }

  base::Error Descend(T* doc, Header& h, const Loc& loc) {
    if (h.Parameter.Schema) {
      if (auto err = Wrapper(doc, h.Parameter.Schema.get(), loc)) return err;
    }
    return Map<ExampleRef>(doc, h.Parameter.Examples, loc);
  }

  base::Error Descend(T* doc, Parameter& p, const Loc& loc) {
    if (!p.Content.IsNil() && p.Schema) {
      return base::New("cannot contain both schema and content in a parameter");
    }
    for (const auto& [name, mt] : p.Content) {
      if (!mt) continue;
      if (mt->Schema) {
        if (auto err = Wrapper(doc, mt->Schema.get(), loc)) return err;
      }
      if (auto err = Map<ExampleRef>(doc, mt->Examples, loc)) return err;
    }
    if (p.Schema) {
      if (auto err = Wrapper(doc, p.Schema.get(), loc)) return err;
    }
    return Map<ExampleRef>(doc, p.Examples, loc);
  }

  base::Error ExamplesThenSchema(T* doc, const Content& content, const Loc& loc) {
    for (const auto& [name, mt] : content) {
      if (!mt) continue;
      if (auto err = Map<ExampleRef>(doc, mt->Examples, loc)) return err;
      if (mt->Schema) {
        if (auto err = Wrapper(doc, mt->Schema.get(), loc)) return err;
      }
    }
    return {};
  }

  base::Error Descend(T* doc, RequestBody& b, const Loc& loc) {
    return ExamplesThenSchema(doc, b.Content, loc);
  }

  base::Error Descend(T* doc, Response& r, const Loc& loc) {
    if (auto err = Map<HeaderRef>(doc, r.Headers, loc)) return err;
    if (auto err = ExamplesThenSchema(doc, r.Content, loc)) return err;
    return Map<LinkRef>(doc, r.Links, loc);
  }

  base::Error Descend(T* doc, Callback& c, const Loc& loc) {
    if (!c.Raw()) return {};
    for (const std::string& k : SortedKeys(*c.Raw())) {
      if (auto err = PathItemRef(doc, c.Value(k).get(), loc)) return err;
    }
    return {};
  }

  Loader& l_;
};

}  // namespace internal

base::Error Loader::ResolveRefsIn(T& doc, const std::optional<URI>& location) {
  if (!Context) Context = base::Background();
  if (!visitedPathItemRefs) resetVisitedPathItemRefs();
  ++depth;
  base::Error err = internal::Resolver(*this).Doc(doc, location);
  if (--depth == 0) {
    doc.resolved.insert(doc.resolved.end(), kept.begin(), kept.end());
    kept.clear();
    if (visitedDocuments) {
      for (const auto& [key, other] : *visitedDocuments) {
        if (other.get() != &doc) doc.resolved.push_back(other.Shared());
      }
    }
  }
  return err;
}

}  // namespace norq::openapi3
