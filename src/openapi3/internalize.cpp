/*
 * Rewrites a loaded document in place so that references leading outside its own components point
 * at entries under components instead. The walk covers the components first, then the paths. At a
 * reference, an Add method asks the resolver for a name, files the value under it and rewrites
 * Ref; the matching deref method then descends into the value. A parent flag goes down with the
 * walk to tell that the surroundings came from elsewhere. Values are taken from the wrappers and
 * never loaded here, so references have to be resolved beforehand.
 */
#include "openapi3/internalize.h"

#include <set>

#include "encoding/json/stack_guard.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/ref_classification.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

namespace {

const base::Error errInternalizeTooDeep = base::New("references nested too deeply to internalize");

// "#/components/schemas/A" is local in the root document, but below an external parent it means
// that other document's component and must be moved too. A fragment elsewhere, such as
// "#/paths/x", counts as external even at the root.
bool isExternalRef(const std::string& ref, bool parentIsExternal) {
  return !ref.empty() && (!ref.starts_with("#/components/") || parentIsExternal);
}

std::string TrimLeadingDotsAndSlashes(const std::string& s) {
  // Leading dots and slashes go in any mix: "../../models/pet" becomes "models/pet", and "../.."
  // becomes empty.
  size_t i = s.find_first_not_of("./");
  return i == std::string::npos ? "" : s.substr(i);
}

// Go's path.Dir.
std::string Dir(const std::string& p) {
  // The slash stays in the part that is kept, so "/a.json" gives "/" and not an empty path.
  size_t slash = p.rfind('/');
  return CleanPath(slash == std::string::npos ? "" : p.substr(0, slash + 1));
}

// Every character other than [A-Za-z0-9._-] (a multi-byte one counted
// once) becomes "_".
std::string ReplaceInvalid(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      out += char(c);
      ++i;
      continue;
    }
    out += '_';
    // The top bits of the first byte give the length of the sequence: 0xC3 >> 5 is 6, so two bytes
    // become one underscore.
    size_t len = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 1;
    // A sequence that is cut short or has a wrong continuation byte advances by one byte, so the
    // bytes after it are judged on their own.
    bool valid = i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    i += valid ? len : 1;
  }
  return out;
}

// Meant for one Run: the visited sets, the first error and the depth flag carry over from step to
// step and are not reset. It holds the document by reference and changes it directly.
class Internalizer {
 public:
  Internalizer(T& doc, RefNameResolver resolver) : doc_(doc), resolver_(std::move(resolver)) {}

  base::Error Run();

 private:
  Components& EnsureComponents() {
    if (!doc_.Components) doc_.Components = reflect::Ptr<Components>::Make();
    return *doc_.Components;
  }

  // The adders: true when w was pointed at a component.
  template <class W, class M>
  bool Add(W* w, M& (*map)(Components&), const char* prefix, bool parent, bool replace) {
    // A false result also tells the callers that the value below is not newly external, so they
    // carry on with the parent flag alone.
    if (deep_ || !w || !isExternalRef(w->Ref, parent)) return false;
    std::string name;
    if (base::Error err = resolver_(doc_, *w, &name)) {
      // The first resolver error is kept for Run to return. This reference stays as it was and the
      // walk goes on.
      if (!err_) err_ = err;
      return false;
    }
    M& m = map(EnsureComponents());
    if (m.IsNil()) m.MakeEmpty();
    // The first value filed under a name stays, so later references that resolve to the same name
    // share it. Callbacks pass replace and overwrite the entry.
    if (replace || !m.contains(name)) {
      auto entry = reflect::Ptr<W>::Make();
      // The component gets a wrapper of its own with no Ref set, so it holds the definition while
      // w turns into a reference to it. w keeps its Value and remains resolved.
      entry->Value = w->Value;
      m[name] = entry;
    }
    w->Ref = prefix + name;
    return true;
  }
  bool AddSchema(SchemaRef* s, bool parent) {
    return Add(
        s, +[](Components& c) -> Schemas& { return c.Schemas; }, "#/components/schemas/", parent,
        false);
  }
  bool AddParameter(ParameterRef* p, bool parent) {
    return Add(
        p, +[](Components& c) -> ParametersMap& { return c.Parameters; },
        "#/components/parameters/", parent, false);
  }
  bool AddHeader(HeaderRef* h, bool parent) {
    return Add(
        h, +[](Components& c) -> Headers& { return c.Headers; }, "#/components/headers/", parent,
        false);
  }
  bool AddRequestBody(RequestBodyRef* r, bool parent) {
    return Add(
        r, +[](Components& c) -> RequestBodies& { return c.RequestBodies; },
        "#/components/requestBodies/", parent, false);
  }
  bool AddResponse(ResponseRef* r, bool parent) {
    return Add(
        r, +[](Components& c) -> ResponseBodies& { return c.Responses; }, "#/components/responses/",
        parent, false);
  }
  void AddSecurityScheme(SecuritySchemeRef* s, bool parent) {
    Add(
        s, +[](Components& c) -> SecuritySchemes& { return c.SecuritySchemes; },
        "#/components/securitySchemes/", parent, false);
  }
  void AddExample(ExampleRef* e, bool parent) {
    Add(
        e, +[](Components& c) -> Examples& { return c.Examples; }, "#/components/examples/", parent,
        false);
  }
  void AddLink(LinkRef* l, bool parent) {
    Add(
        l, +[](Components& c) -> Links& { return c.Links; }, "#/components/links/", parent, false);
  }
  bool AddCallback(CallbackRef* c, bool parent) {
    return Add(
        c, +[](Components& co) -> Callbacks& { return co.Callbacks; }, "#/components/callbacks/",
        parent, true);
  }

  // The entries of a map as they are when its visit begins.
  template <class M>
  static std::vector<typename M::mapped_type> Entries(const M& m) {
    std::vector<typename M::mapped_type> out;
    for (const auto& [k, v] : m) out.push_back(v);
    return out;
  }

  void derefSub(const reflect::Ptr<SchemaRef>& r, bool parent) {
    // Has to come before the descent, because rewriting decides the flag for everything below:
    // once r itself was external, its local-looking references are external as well.
    bool ext = AddSchema(r.get(), parent);
    if (r) derefSchema(r->Value.get(), parent || ext);
  }
  // Checked where the walk leads deeper (schemas, content and the path
  // items of callbacks). Once the stack runs low the run ends: every walk
  // returns at once, so that siblings do not each descend to the limit
  // again.
  bool TooDeep() {
    if (deep_) return true;
    if (!encoding::json::StackLow()) return false;
    deep_ = true;
    // A resolver error met earlier takes precedence over the depth error.
    if (!err_) err_ = errInternalizeTooDeep;
    return true;
  }

  void derefSchema(Schema* s, bool parent) {
    // Inserting before the descent breaks cycles: a schema whose property leads back to itself is
    // found in the set and left alone the second time.
    if (!s || TooDeep() || !schemas_.insert(s).second) return;
    for (const SchemaRefs* list : {&s->AllOf, &s->AnyOf, &s->OneOf}) {
      for (const auto& r : *list) derefSub(r, parent);
    }
    for (const auto& r : Entries(s->Properties)) derefSub(r, parent);
    derefSub(s->Not, parent);
    derefSub(s->AdditionalProperties.Schema, parent);
    derefSub(s->Items, parent);
  }
  void derefHeaders(const Headers& hs, bool parent) {
    for (const auto& h : Entries(hs)) {
      bool ext = AddHeader(h.get(), parent);
      // The reference is rewritten before this check, so every wrapper sharing a header is updated
      // while the header's content is walked once. That also ends cycles running through content
      // and encodings.
      if (h && h->Value && headers_.insert(h->Value.get()).second) {
        derefParameter(h->Value->Parameter, parent || ext);
      }
    }
  }
  void derefParameter(Parameter& p, bool parent) {
    bool ext = AddSchema(p.Schema.get(), parent);
    // Content gets the plain parent flag, since p.Schema being external says nothing about its
    // sibling.
    derefContent(p.Content, parent);
    if (p.Schema) derefSchema(p.Schema->Value.get(), parent || ext);
  }
  void derefContent(const Content& c, bool parent) {
    if (TooDeep()) return;
    for (const auto& mt : Entries(c)) {
      if (!mt) continue;
      derefSub(mt->Schema, parent);
      derefExamples(mt->Examples, parent);
      for (const auto& e : Entries(mt->Encoding)) {
        if (e) derefHeaders(e->Headers, parent);
      }
    }
  }
  void derefExamples(const Examples& es, bool parent) {
    for (const auto& e : Entries(es)) AddExample(e.get(), parent);
  }
  void derefLinks(const Links& ls, bool parent) {
    for (const auto& l : Entries(ls)) AddLink(l.get(), parent);
  }
  void derefResponse(ResponseRef* r, bool parent) {
    bool ext = AddResponse(r, parent);
    if (r && r->Value) {
      derefHeaders(r->Value->Headers, parent || ext);
      derefContent(r->Value->Content, parent || ext);
      derefLinks(r->Value->Links, parent || ext);
    }
  }
  void derefResponses(const reflect::Ptr<Responses>& rs, bool parent) {
    if (!rs) return;
    for (const auto& r : Entries(rs->Map())) derefResponse(r.get(), parent);
  }
  void derefRequestBody(RequestBody& b, bool parent) { derefContent(b.Content, parent); }
  void derefParameters(const Parameters& ps, bool parent) {
    for (const auto& p : ps) {
      bool ext = AddParameter(p.get(), parent);
      if (p && p->Value) derefParameter(*p->Value, parent || ext);
    }
  }
  void derefPaths(const reflect::Map<std::string, reflect::Ptr<PathItem>>& paths, bool parent) {
    if (TooDeep()) return;
    for (const auto& item : Entries(paths)) {
      if (!item) continue;
      // The flag must be read before Ref is cleared. Path items are not filed under components:
      // they stay inline with their reference dropped.
      bool ext = isExternalRef(item->Ref, parent);
      item->Ref.clear();
      derefParameters(item->Parameters, ext);
      for (const auto& [method, op] : item->Operations()) {
        bool bodyExt = AddRequestBody(op->RequestBody.get(), ext);
        if (op->RequestBody && op->RequestBody->Value) {
          derefRequestBody(*op->RequestBody->Value, ext || bodyExt);
        }
        for (const auto& cb : Entries(op->Callbacks)) {
          bool cbExt = AddCallback(cb.get(), ext);
          // Path items of callbacks come back into this method without a visited set. The stack
          // check at the top is what ends a callback that leads back to itself, and Run then
          // returns the depth error.
          if (cb && cb->Value) derefPaths(cb->Value->Map(), ext || cbExt);
        }
        derefResponses(op->Responses, ext);
        derefParameters(op->Parameters, ext);
      }
    }
  }

  T& doc_;
  RefNameResolver resolver_;
  // Visited values by address, kept for the whole run, so a schema reached from components is not
  // walked again from paths.
  std::set<const Schema*> schemas_;
  std::set<const Header*> headers_;
  base::Error err_;
  bool deep_ = false;
};

base::Error Internalizer::Run() {
  if (doc_.Components) {
    // The maps are taken by copy of their entries: adders may insert into
    // the very map being visited.
    Components& c = *doc_.Components;
    for (const auto& s : Entries(c.Schemas)) {
      if (!s) continue;
      // A component that is itself an external reference is inlined: its target is filed under the
      // resolved name, then clearing Ref leaves this entry holding the value directly. Clearing
      // first would make Add see an empty Ref and do nothing.
      bool ext = AddSchema(s.get(), false);
      s->Ref.clear();
      derefSchema(s->Value.get(), ext);
    }
    for (const auto& p : Entries(c.Parameters)) {
      if (!p) continue;
      bool ext = AddParameter(p.get(), false);
      // Ref is cleared only when there is a value to stand in its place, so an unresolved entry
      // keeps its reference.
      if (p->Value) {
        p->Ref.clear();
        derefParameter(*p->Value, ext);
      }
    }
    derefHeaders(c.Headers, false);
    for (const auto& r : Entries(c.RequestBodies)) {
      if (!r) continue;
      bool ext = AddRequestBody(r.get(), false);
      if (r->Value) {
        r->Ref.clear();
        derefRequestBody(*r->Value, ext);
      }
    }
    for (const auto& r : Entries(c.Responses)) derefResponse(r.get(), false);
    for (const auto& s : Entries(c.SecuritySchemes)) AddSecurityScheme(s.get(), false);
    derefExamples(c.Examples, false);
    derefLinks(c.Links, false);
    for (const auto& cb : Entries(c.Callbacks)) {
      if (!cb) continue;
      bool ext = AddCallback(cb.get(), false);
      if (cb->Value) {
        cb->Ref.clear();
        derefPaths(cb->Value->Map(), ext);
      }
    }
  }
  // A document without paths is walked as an empty map.
  derefPaths(doc_.Paths ? doc_.Paths->Map() : reflect::Map<std::string, reflect::Ptr<PathItem>>(),
             false);
  return err_;
}

}  // namespace

// Trailing slashes go from both first, then dir is cut as a plain text prefix: "/api/models/pet"
// less "/api/" is "/models/pet". A dir of "/" shrinks to nothing and cuts nothing. The flag is
// false only when an argument came in empty.
std::pair<std::string, bool> cutDirectories(std::string path, std::string dir) {
  if (path.empty() || dir.empty()) return {path, false};
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (path.starts_with(dir)) return {path.substr(dir.size()), true};
  return {path, true};
}

// Builds a name from file path and component path. With the document at /api/openapi.json, a
// schema reference to /api/models/pet.json#/components/schemas/Pet loses its extension and the
// /api directory, leaving "models/pet"; the fragment is reduced to "Pet"; joined and cleaned they
// give "models_pet_Pet".
base::Error DefaultRefNameResolver(const T& doc, const ComponentRef& ref, std::string* out) {
  std::optional<URI> location = ref.RefPath();
  if (ref.RefString().empty() || !location) {
    return base::New("unable to resolve reference to name");
  }
  std::string filePath, componentPath;
  if (auto [text, ok] = ReferencesComponentInRootDocument(doc, &ref); ok) {
    // The first character is dropped and filePath stays empty, so the name comes from the
    // component path alone.
    componentPath = text.substr(1);
  } else {
    filePath = location->Path;
    componentPath = location->Fragment;
  }
  const std::string marker = "components/" + std::string(ref.CollectionName());
  // Cuts the collection's own path out of the fragment and joins what stood on either side:
  // "/components/schemas/Pet" leaves "/" and "/Pet", which CleanPath reduces to "/Pet".
  if (size_t at = componentPath.find(marker); at != std::string::npos) {
    std::string before = componentPath.substr(0, at);
    std::string after = componentPath.substr(at + marker.size());
    std::string joined = before.empty() ? after : after.empty() ? before : before + "/" + after;
    componentPath = joined.empty() ? "" : CleanPath(joined);
  }
  if (!filePath.empty()) {
    // A reference back into the document's own file adds no file part to the name.
    if (doc.url && filePath == doc.url->Path) filePath.clear();
    // Strips extensions one by one, so "pet.v1.json" becomes "pet". It stops when the last dot
    // lies before the last slash, which keeps a directory such as "v1.2" whole.
    for (;;) {
      size_t slash = filePath.rfind('/');
      size_t dot = filePath.rfind('.');
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) break;
      filePath.resize(dot);
    }
    if (!filePath.empty() && doc.url) {
      std::string dir = Dir(doc.url->Path);
      // "." means the document's path has no directory part, so there is nothing to cut.
      if (dir != ".") filePath = cutDirectories(filePath, dir).first;
    }
  }
  std::string name;
  if (!filePath.empty()) name = TrimLeadingDotsAndSlashes(filePath);
  if (!componentPath.empty()) {
    // The underscore is added only between two parts, so a name made from the component path alone
    // does not begin with one.
    if (!name.empty()) name += "_";
    name += TrimLeadingDotsAndSlashes(componentPath);
  }
  *out = ReplaceInvalid(name);
  return {};
}

// An empty resolver selects the default. Nothing is rolled back on an error: references rewritten
// before or after it stay rewritten in doc.
base::Error InternalizeRefs(T& doc, const base::Context&, RefNameResolver resolver) {
  if (!resolver) resolver = DefaultRefNameResolver;
  return Internalizer(doc, std::move(resolver)).Run();
}

}  // namespace norq::openapi3
