/*
 * Turns JSON Schema documents into a graph of nodes ready for validation. AddResource only stores
 * a document; Compile resolves the requested URI to a location, asks NodeAt for its node and lets
 * Run fill nodes until none is pending. Filling a node reads its keywords and asks NodeAt for the
 * schemas they lead to, which queues those not met before. Documents are indexed for $id and
 * anchors when a URI lookup first needs them. All of this shares one State, whose maps point into
 * the Graph that the finished Schema keeps alive.
 */
#include "openapi3/jsonschema/compiler.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "openapi3/jsonschema/json_pointer.h"
#include "openapi3/jsonschema/meta_schemas.h"
#include "openapi3/jsonschema/node.h"
#include "openapi3/jsonschema/uri.h"
#include "openapi3/jsonschema/value.h"

namespace norq::openapi3::jsonschema {

using internal::Document;
using internal::Graph;
using internal::Node;
using internal::Resource;
using reflect::Dynamic;

namespace {

constexpr std::string_view kVocabPrefix = "https://json-schema.org/draft/2020-12/vocab/";

// Keywords whose value is one subschema, a list of them, or a map of them.
constexpr std::string_view kSchemaKeywords[] = {
    "items", "contains", "additionalProperties", "propertyNames",        "not", "if",
    "then",  "else",     "unevaluatedItems",     "unevaluatedProperties"};
// The three keyword lists steer IndexSubtree. A keyword missing from them would leave the $id and
// anchors below it unrecorded until NodeAt is asked for a location there.
constexpr std::string_view kListKeywords[] = {"allOf", "anyOf", "oneOf", "prefixItems"};
constexpr std::string_view kMapKeywords[] = {"$defs", "properties", "patternProperties",
                                             "dependentSchemas"};

// The result points into obj, so it holds only while obj is unchanged.
const Dynamic* Member(const Dynamic::Object& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &it->second;
}

// Null stands both for a missing key and for a value that is not a string, so callers treat the
// two alike; IndexSubtree, for one, passes over an $id that is a number.
const std::string* StringMember(const Dynamic::Object& obj, std::string_view key) {
  const Dynamic* v = Member(obj, key);
  return v ? v->As<std::string>() : nullptr;
}

// An empty fragment does not change which schema a URI names, so one trailing "#" is dropped
// before comparing.
bool SameMetaSchema(std::string_view uri) {
  if (!uri.empty() && uri.back() == '#') uri.remove_suffix(1);
  return uri == kDraft2020_12URI;
}

}  // namespace

// The working data of a compilation beside the graph. It lives as long as the Compiler, so a later
// Compile reuses the documents, indexes and nodes of earlier successful ones. The maps and the
// pending list hold plain pointers to elements of the graph's containers, which therefore must not
// move when those containers grow.
struct Compiler::State {
  using Location = std::pair<const Document*, std::string>;

  // A node created but not yet filled, with what Fill needs to read its schema. value points into
  // the document's root, so a document must not change once it has been stored.
  struct Pending {
    Node* node;
    const Dynamic* value;
    Resource* resource;
    Document* doc;
    std::string pointer;
  };

  Graph* graph;
  // Added documents and loaded meta-schemas, under the URI they were added or loaded by.
  std::map<std::string, Document*, std::less<>> documents;
  // Resources by URI without fragment. One resource can have two entries: a document whose root
  // has an $id is found by its own URI and by that $id.
  std::map<std::string, Resource*, std::less<>> ids;
  // Keyed by resource URI, "#" and anchor name. $anchor and $dynamicAnchor share the map, so a
  // plain $ref can name either kind.
  std::map<std::string, Location, std::less<>> anchors;
  // The resource each indexed location belongs to. A location whose own $id opens a resource maps
  // to that new resource, not to the enclosing one.
  std::map<Location, Resource*> subschemas;
  std::map<Location, Node*> compiled;
  std::vector<Pending> pending;

  explicit State(Graph* g) : graph(g) {}

  // Documents and their index.

  base::Error LoadMetaSchema(std::string_view uri, Document** out) {
    std::string_view text = MetaSchemaText(uri);
    // No built-in text is not an error here: out stays as it was, and FindResource reports the
    // missing resource.
    if (text.empty()) return {};
    Dynamic root;
    if (auto err = encoding::json::Unmarshal(text, &root, {.use_number = true})) return err;
    Document& d = graph->documents.emplace_back();
    d.uri = std::string(uri);
    d.root = std::move(root);
    documents[d.uri] = &d;
    *out = &d;
    return {};
  }

  // The parent is the enclosing resource, or null for a document root; Vocabularies follows it
  // when a resource has no $schema. If the URI is already taken in ids, the earlier resource keeps
  // it.
  Resource* NewResource(std::string uri, Document* doc, std::string pointer,
                        const Resource* parent) {
    Resource& r = graph->resources.emplace_back();
    r.uri = std::move(uri);
    r.doc = doc;
    r.pointer = std::move(pointer);
    r.parent = parent;
    ids.emplace(r.uri, &r);
    return &r;
  }

  // The root resource starts under the document's URI, so that entry exists in ids even when
  // IndexSubtree then finds an $id at the root and renames the resource. FindResource relies on
  // this when it looks up the document's URI right after indexing.
  void Index(Document* doc) {
    doc->indexed = true;
    Resource* root = NewResource(doc->uri, doc, "", nullptr);
    IndexSubtree(doc, &doc->root, "", root);
  }

  // Records every subschema below value (at pointer, inside resource res):
  // the resource it belongs to, its $id, $anchor and $dynamicAnchor.
  void IndexSubtree(Document* doc, const Dynamic* value, std::string pointer, Resource* res) {
    struct Frame {
      const Dynamic* value;
      std::string pointer;
      Resource* res;
    };
    std::vector<Frame> stack;
    stack.push_back({value, std::move(pointer), res});
    while (!stack.empty()) {
      Frame f = std::move(stack.back());
      stack.pop_back();
      Location loc(doc, f.pointer);
      // NodeAt can index a subtree late, and parts of it may have been indexed before through a
      // deeper reference. Their first entry stands, and nothing below them is walked again.
      if (subschemas.count(loc)) continue;
      const auto* obj = f.value->As<Dynamic::Object>();
      // Boolean schemas end here, having no members. Other non-objects are recorded too, and are
      // refused by Fill if a node is made for them.
      if (obj == nullptr) {
        subschemas.emplace(std::move(loc), f.res);
        continue;
      }
      // $id must be handled before the anchors and the children, because both are recorded under
      // the resource it selects.
      if (const std::string* id = StringMember(*obj, "$id")) {
        std::string uri, fragment;
        SplitFragment(ResolveURI(f.res->uri, *id), &uri, &fragment);
        // At the resource's own root, $id renames the resource. Elsewhere it opens an embedded
        // one: an $id at /$defs/x gives a resource whose pointer is /$defs/x and whose parent is
        // the resource around it. In both cases it is resolved against the URI in force so far.
        if (f.pointer == f.res->pointer) {
          if (uri != f.res->uri) {
            f.res->uri = uri;
            ids.emplace(uri, f.res);
          }
        } else {
          f.res = NewResource(uri, doc, f.pointer, f.res);
        }
      }
      subschemas.emplace(loc, f.res);
      if (const std::string* a = StringMember(*obj, "$anchor")) {
        anchors.emplace(f.res->uri + "#" + *a, loc);
      }
      if (const std::string* a = StringMember(*obj, "$dynamicAnchor")) {
        anchors.emplace(f.res->uri + "#" + *a, loc);
        // Kept per resource as well, since Fill has to tell a dynamic anchor from a plain one and
        // gives these anchors nodes of their own.
        f.res->dynamic_anchors.emplace(*a, f.pointer);
      }
      for (std::string_view k : kSchemaKeywords) {
        if (const Dynamic* v = Member(*obj, k)) {
          stack.push_back({v, f.pointer + "/" + EscapePointerToken(k), f.res});
        }
      }
      for (std::string_view k : kListKeywords) {
        const Dynamic* v = Member(*obj, k);
        const auto* list = v ? v->As<Dynamic::List>() : nullptr;
        if (list == nullptr) continue;
        // The index becomes a pointer token, so the second schema of allOf lies at /allOf/1.
        for (size_t i = 0; i < list->size(); ++i) {
          stack.push_back(
              {&(*list)[i], f.pointer + "/" + std::string(k) + "/" + std::to_string(i), f.res});
        }
      }
      for (std::string_view k : kMapKeywords) {
        const Dynamic* v = Member(*obj, k);
        const auto* map = v ? v->As<Dynamic::Object>() : nullptr;
        if (map == nullptr) continue;
        // Names are escaped because they may contain the pointer's own separator: a property "a/b"
        // lies at /properties/a~1b.
        for (const auto& [name, sub] : *map) {
          stack.push_back(
              {&sub, f.pointer + "/" + std::string(k) + "/" + EscapePointerToken(name), f.res});
        }
      }
    }
  }

  // The resource with the given URI (no fragment), indexing added
  // documents and loading built-in meta-schemas as needed.
  base::Error FindResource(const std::string& uri, Resource** out) {
    // Searches in order of cost: what is already indexed, then the added document of that very
    // URI, then the remaining unindexed documents, and last the built-in meta-schemas.
    if (auto it = ids.find(uri); it != ids.end()) return *out = it->second, base::Error();
    if (auto it = documents.find(uri); it != documents.end() && !it->second->indexed) {
      Index(it->second);
    } else {
      // The URI may be an $id inside a document not indexed yet.
      for (auto& [u, d] : documents) {
        if (!d->indexed) Index(d);
      }
      // A built-in text is consulted only when no added document answers to the URI, so an added
      // document takes precedence over the built-in one.
      if (!ids.count(uri)) {
        Document* meta = nullptr;
        if (auto err = LoadMetaSchema(uri, &meta)) return err;
        if (meta) Index(meta);
      }
    }
    if (auto it = ids.find(uri); it != ids.end()) return *out = it->second, base::Error();
    return base::Errorf("jsonschema: no resource %q", uri);
  }

  // The location an absolute URI reference names.
  base::Error ResolveLocation(const std::string& target, Resource** res_out, Location* out) {
    std::string uri, fragment;
    SplitFragment(target, &uri, &fragment);
    Resource* res;
    if (auto err = FindResource(uri, &res)) {
      return base::Errorf("jsonschema: cannot resolve reference %q: %w", target, err);
    }
    // Percent-decoding comes before the pointer is split, so "#/$defs/a%20b" looks for the member
    // "a b".
    std::string decoded;
    if (!PercentDecode(fragment, &decoded)) {
      return base::Errorf("jsonschema: malformed fragment in reference %q", target);
    }
    // An empty fragment or a pointer is relative to the resource, not to the document. In a
    // resource at /$defs/a, the fragment /items gives /$defs/a/items, and an empty fragment gives
    // /$defs/a itself.
    if (decoded.empty() || decoded[0] == '/') {
      std::vector<std::string> tokens;
      std::string pointer = res->pointer + decoded;
      // Looking the pointer up now lets the error quote the reference as a whole; NodeAt would
      // know only the location.
      if (!SplitPointer(pointer, &tokens) || Lookup(res->doc->root, tokens) == nullptr) {
        return base::Errorf("jsonschema: reference %q points to nothing", target);
      }
      *out = Location(res->doc, std::move(pointer));
    } else {
      // The key is built from res->uri and not from the URI asked for: the two differ when a
      // document is reached by its own URI but its root $id renamed the resource before the
      // anchors were recorded.
      auto it = anchors.find(res->uri + "#" + decoded);
      if (it == anchors.end()) {
        return base::Errorf("jsonschema: reference %q names an unknown anchor", target);
      }
      *out = it->second;
    }
    *res_out = res;
    return {};
  }

  // The node for the schema at loc, created on first use and filled later
  // from the pending list (so deep or cyclic schemas need no recursion).
  base::Error NodeAt(const Location& loc, const Node** out) {
    if (auto it = compiled.find(loc); it != compiled.end()) return *out = it->second, base::Error();
    Document* doc = const_cast<Document*>(loc.first);
    std::vector<std::string> tokens;
    SplitPointer(loc.second, &tokens);
    const Dynamic* value = Lookup(doc->root, tokens);
    if (value == nullptr) return base::Errorf("jsonschema: no schema at %q", loc.second);
    auto sub = subschemas.find(loc);
    if (sub == subschemas.end()) {
      // A location no keyword leads to (inside an unknown keyword, say):
      // index it as a subschema of the nearest known ancestor's resource.
      Resource* res = nullptr;
      std::string prefix = loc.second;
      // Drops one token at a time: for /x-a/b/c it tries /x-a/b, then /x-a, then the root. The
      // loop ends because indexing a document records its root under the empty pointer, and an
      // empty prefix that is still not found is an error.
      while (res == nullptr) {
        size_t slash = prefix.rfind('/');
        prefix = slash == std::string::npos ? "" : prefix.substr(0, slash);
        if (auto it = subschemas.find(Location(doc, prefix)); it != subschemas.end()) {
          res = it->second;
        } else if (prefix.empty()) {
          return base::Errorf("jsonschema: no schema at %q", loc.second);
        }
      }
      IndexSubtree(doc, value, loc.second, res);
      // Looked up again instead of using res, because an $id at this location opens a resource of
      // its own.
      sub = subschemas.find(loc);
    }
    Resource* res = sub->second;
    Node& n = graph->nodes.emplace_back();
    n.resource = res;
    n.resource_root = loc.second == res->pointer;
    // The pointer is given relative to the resource: /$defs/a/items in a resource at /$defs/a ends
    // in "#/items". Fill compares this form when it checks a dynamic reference, so the two must be
    // built alike.
    n.location = res->uri + "#" + loc.second.substr(res->pointer.size());
    // Entered before the node is filled. A schema that refers back to itself then finds this node,
    // where it would otherwise create new ones without end.
    compiled.emplace(loc, &n);
    pending.push_back({&n, value, res, doc, loc.second});
    *out = &n;
    return {};
  }

  // suffix must start with "/" and have its tokens escaped already, as it is appended to the
  // parent's pointer unchanged.
  base::Error Child(const Pending& p, std::string_view suffix, const Node** out) {
    return NodeAt(Location(p.doc, p.pointer + std::string(suffix)), out);
  }

  // Decides which keyword groups count in a resource. Its own $schema decides; without one the
  // enclosing resource does, and with neither, or with the 2020-12 meta-schema, all vocabularies
  // are on. The answer is stored on the resource, since Fill asks for it once for each object
  // schema.
  base::Error Vocabularies(Resource* res, uint8_t* out) {
    if (res->vocabularies) return *out = *res->vocabularies, base::Error();
    uint8_t bits = internal::kAllVocabularies;
    std::vector<std::string> tokens;
    SplitPointer(res->pointer, &tokens);
    const Dynamic* root = Lookup(res->doc->root, tokens);
    const auto* obj = root ? root->As<Dynamic::Object>() : nullptr;
    const std::string* meta = obj ? StringMember(*obj, "$schema") : nullptr;
    if (meta == nullptr && res->parent != nullptr) {
      if (auto err = Vocabularies(const_cast<Resource*>(res->parent), &bits)) return err;
    } else if (meta != nullptr && !SameMetaSchema(*meta)) {
      if (auto err = MetaVocabularies(ResolveURI(res->uri, *meta), &bits)) return err;
    }
    res->vocabularies = bits;
    *out = bits;
    return {};
  }

  // Reads the vocabularies a custom meta-schema declares, loading the meta-schema like any other
  // resource.
  base::Error MetaVocabularies(const std::string& meta_uri, uint8_t* out) {
    std::string uri, fragment;
    SplitFragment(meta_uri, &uri, &fragment);
    Resource* meta;
    if (auto err = FindResource(uri, &meta)) {
      return base::Errorf("jsonschema: unknown meta-schema %q", meta_uri);
    }
    std::vector<std::string> tokens;
    SplitPointer(meta->pointer, &tokens);
    const Dynamic* root = Lookup(meta->doc->root, tokens);
    const auto* obj = root ? root->As<Dynamic::Object>() : nullptr;
    const Dynamic* vocab = obj ? Member(*obj, "$vocabulary") : nullptr;
    const auto* vocab_obj = vocab ? vocab->As<Dynamic::Object>() : nullptr;
    // Without a $vocabulary object out is left alone, so the caller's default of all vocabularies
    // stands.
    if (vocab_obj == nullptr) return {};
    uint8_t bits = 0;
    // A known vocabulary is switched on by being listed, whether its value is true or false. The
    // value matters only for unknown names: true is an error, as the schema could not be processed
    // faithfully, and anything else is ignored. A name without the prefix becomes the empty string
    // and so counts as unknown.
    for (const auto& [name, required] : *vocab_obj) {
      std::string_view v = name;
      std::string_view short_name =
          v.substr(0, kVocabPrefix.size()) == kVocabPrefix ? v.substr(kVocabPrefix.size()) : "";
      if (short_name == "applicator") {
        bits |= internal::kApplicator;
      } else if (short_name == "unevaluated") {
        bits |= internal::kUnevaluated;
      } else if (short_name == "validation") {
        bits |= internal::kValidation;
      } else if (short_name == "core" || short_name == "meta-data" ||
                 short_name == "format-annotation" || short_name == "format-assertion" ||
                 short_name == "content") {
        // Known; their keywords only annotate here.
      } else if (const bool* b = required.As<bool>(); b && *b) {
        return base::Errorf("jsonschema: meta-schema %q requires the unknown vocabulary %q",
                            meta_uri, name);
      }
    }
    *out = bits;
    return {};
  }

  // Fill adds to the list while this loop runs, and the loop still ends because NodeAt queues a
  // location only when it creates its node. The last entry is taken first; the order does not
  // matter, since nodes refer to each other by pointer and need not be filled yet.
  base::Error Run() {
    while (!pending.empty()) {
      // Moved out before Fill runs, because growing the vector could invalidate a reference into
      // it.
      Pending p = std::move(pending.back());
      pending.pop_back();
      if (auto err = Fill(p)) return err;
    }
    return {};
  }

  base::Error Fill(const Pending& p);
  base::Error FillDynamicAnchors(Resource* res);
};

namespace {

// The message starts with the node's location and the keyword, so an error leads straight to the
// offending value.
base::Error KeywordError(const Node& n, std::string_view keyword, std::string_view what) {
  return base::Errorf("jsonschema: %s/%s %s", n.location, keyword, what);
}

// An absent keyword succeeds and leaves out empty, which keeps "no limit" apart from a limit of 0.
base::Error NonNegative(const Node& n, const Dynamic::Object& obj, std::string_view key,
                        std::optional<uint64_t>* out) {
  const Dynamic* v = Member(obj, key);
  if (v == nullptr) return {};
  Decimal d;
  uint64_t u;
  if (!NumberOf(*v, &d) || !d.ToUint64(&u)) {
    return KeywordError(n, key, "must be a non-negative integer");
  }
  *out = u;
  return {};
}

base::Error NumberKeyword(const Node& n, const Dynamic::Object& obj, std::string_view key,
                          std::optional<Decimal>* out) {
  const Dynamic* v = Member(obj, key);
  if (v == nullptr) return {};
  Decimal d;
  if (!NumberOf(*v, &d)) return KeywordError(n, key, "must be a number");
  *out = std::move(d);
  return {};
}

// Appends in list order and keeps duplicates; a caller that needs a set, as for "required", cleans
// up afterwards.
base::Error StringList(const Node& n, const Dynamic& v, std::string_view key,
                       std::vector<std::string>* out) {
  const auto* list = v.As<Dynamic::List>();
  if (list == nullptr) return KeywordError(n, key, "must be a list of strings");
  for (const Dynamic& item : *list) {
    const auto* s = item.As<std::string>();
    if (s == nullptr) return KeywordError(n, key, "must be a list of strings");
    out->push_back(*s);
  }
  return {};
}

// 0 means an unknown name and is turned into an error by Fill, so each type needs a bit that is
// not 0.
uint8_t TypeBit(std::string_view name) {
  if (name == "null") return internal::kNullType;
  if (name == "boolean") return internal::kBooleanType;
  if (name == "object") return internal::kObjectType;
  if (name == "array") return internal::kArrayType;
  if (name == "number") return internal::kNumberType;
  if (name == "integer") return internal::kIntegerType;
  if (name == "string") return internal::kStringType;
  return 0;
}

// The quick form of a bound, for SmallBounds; false when it has none.
bool SmallForm(const std::optional<Decimal>& d, std::optional<SmallDecimal>* out) {
  // An absent bound counts as success, so it does not keep the others from having a quick form.
  if (!d) return true;
  SmallDecimal s;
  if (!SmallDecimal::Parse(d->String(), &s)) return false;
  *out = s;
  return true;
}

// All or nothing: if one bound that is present has no quick form, small_bounds stays unset. Once
// set, it therefore stands for all five bounds, and an empty member in it means that the keyword
// is absent.
void SetSmallBounds(Node* n) {
  internal::SmallBounds b;
  if (SmallForm(n->multiple_of, &b.multiple_of) && SmallForm(n->maximum, &b.maximum) &&
      SmallForm(n->exclusive_maximum, &b.exclusive_maximum) && SmallForm(n->minimum, &b.minimum) &&
      SmallForm(n->exclusive_minimum, &b.exclusive_minimum)) {
    n->small_bounds = b;
  }
}

// Summarises which kinds of keywords the node has, so it must run after they are all filled in. A
// new keyword in Node needs a test here, or its group bit can stay unset. then, else, minContains
// and maxContains need none, because Fill reads them only beside if or contains, which are tested.
void SetGroups(Node* n) {
  uint8_t g = 0;
  if (n->multiple_of || n->maximum || n->exclusive_maximum || n->minimum || n->exclusive_minimum) {
    g |= internal::kNumberKeywords;
  }
  if (n->max_length || n->min_length || n->pattern) g |= internal::kStringKeywords;
  if (n->max_items || n->min_items || n->unique_items || !n->prefix_items.empty() || n->items ||
      n->contains || n->unevaluated_items) {
    g |= internal::kArrayKeywords;
  }
  if (n->max_properties || n->min_properties || !n->required.empty() ||
      !n->dependent_required.empty() || !n->properties.empty() || !n->pattern_properties.empty() ||
      n->additional_properties || n->property_names || n->unevaluated_properties) {
    g |= internal::kObjectKeywords;
  }
  if (n->ref || n->dynamic_ref || !n->all_of.empty() || !n->any_of.empty() || !n->one_of.empty() ||
      n->not_ || n->if_ || !n->dependent_schemas.empty()) {
    g |= internal::kInPlaceKeywords;
  }
  n->groups = g;
  // A leaf applies no other schema and has no array or object keywords. For example {"type":
  // "string", "maxLength": 5} sets only the string group and is a leaf, while adding an allOf
  // makes it none. Type, const and enum set no group and do not matter here.
  constexpr uint8_t kApplying =
      internal::kInPlaceKeywords | internal::kArrayKeywords | internal::kObjectKeywords;
  n->leaf = !n->is_bool && !(g & kApplying) && !n->needs_annotations;
}

}  // namespace

// Makes nodes for the resource's dynamic anchors, so that they exist even when no static reference
// leads to them. It is called for each object schema of the resource, hence the skip of names that
// already have a node. NodeAt only queues, so an anchor on the schema being filled causes no
// recursion.
base::Error Compiler::State::FillDynamicAnchors(Resource* res) {
  for (const auto& [name, pointer] : res->dynamic_anchors) {
    if (res->dynamic_nodes.count(name)) continue;
    const Node* n;
    if (auto err = NodeAt(Location(res->doc, pointer), &n)) return err;
    res->dynamic_nodes.emplace(name, n);
  }
  return {};
}

// Reads one schema's keywords into its node. References are read whatever the vocabularies; the
// other keywords are read only if their vocabulary is on. The applicator block must precede the
// validation block, which looks at n.contains. The first malformed keyword ends the compilation.
base::Error Compiler::State::Fill(const Pending& p) {
  Node& n = *p.node;
  // true and false are whole schemas; they have no keywords, so none of the later steps apply.
  if (const bool* b = p.value->As<bool>()) {
    n.is_bool = true;
    n.bool_value = *b;
    return {};
  }
  const auto* obj = p.value->As<Dynamic::Object>();
  // A bad subschema such as "items": 3 is reported here, when its own node is filled, and not
  // while the parent is read.
  if (obj == nullptr) return base::Errorf("jsonschema: %s is not a schema", n.location);
  if (auto err = FillDynamicAnchors(p.resource)) return err;
  uint8_t vocab;
  if (auto err = Vocabularies(p.resource, &vocab)) return err;

  // These helpers leave their output untouched when the keyword is absent. For a present one they
  // take the child's node from NodeAt, which may still be unfilled, so nothing here may look at a
  // child's keywords.
  auto schema = [&](std::string_view key, const Node** out) -> base::Error {
    if (!obj->contains(key)) return {};
    return Child(p, "/" + std::string(key), out);
  };
  auto schema_list = [&](std::string_view key, std::vector<const Node*>* out) -> base::Error {
    const Dynamic* v = Member(*obj, key);
    if (v == nullptr) return {};
    const auto* list = v->As<Dynamic::List>();
    if (list == nullptr) return KeywordError(n, key, "must be a list of schemas");
    for (size_t i = 0; i < list->size(); ++i) {
      const Node* c;
      if (auto err = Child(p, "/" + std::string(key) + "/" + std::to_string(i), &c)) return err;
      out->push_back(c);
    }
    return {};
  };
  auto schema_map = [&](std::string_view key, auto&& each) -> base::Error {
    const Dynamic* v = Member(*obj, key);
    if (v == nullptr) return {};
    const auto* map = v->As<Dynamic::Object>();
    if (map == nullptr) return KeywordError(n, key, "must be an object of schemas");
    for (const auto& [name, sub] : *map) {
      const Node* c;
      std::string suffix = "/" + std::string(key) + "/" + EscapePointerToken(name);
      if (auto err = Child(p, suffix, &c)) return err;
      if (auto err = each(name, c)) return err;
    }
    return {};
  };
  // Resolves against the URI of the enclosing resource, so "#/$defs/a" inside an embedded resource
  // stays within it. The optional fragment output lets the $dynamicRef code see how the target was
  // named.
  auto reference = [&](std::string_view key, const Node** out, std::string* fragment) {
    const Dynamic* v = Member(*obj, key);
    if (v == nullptr) return base::Error();
    const auto* ref = v->As<std::string>();
    if (ref == nullptr) return KeywordError(n, key, "must be a string");
    std::string target = ResolveURI(p.resource->uri, *ref);
    Resource* res;
    Location loc;
    if (auto err = ResolveLocation(target, &res, &loc)) return err;
    if (fragment) {
      std::string doc;
      SplitFragment(target, &doc, fragment);
    }
    return NodeAt(loc, out);
  };

  if (auto err = reference("$ref", &n.ref, nullptr)) return err;
  std::string dyn_fragment;
  if (auto err = reference("$dynamicRef", &n.dynamic_ref, &dyn_fragment)) return err;
  // A $dynamicRef is dynamic only if its fragment is a plain name and the node it reached is the
  // one carrying that $dynamicAnchor. A pointer, or a name that led to a plain $anchor, leaves
  // dynamic_anchor unset. The comparison rebuilds the location as NodeAt does: for the anchor
  // "node" at /$defs/n in a root resource, it must end in "#/$defs/n".
  if (n.dynamic_ref && !dyn_fragment.empty() && dyn_fragment[0] != '/') {
    auto it = n.dynamic_ref->resource->dynamic_anchors.find(dyn_fragment);
    if (it != n.dynamic_ref->resource->dynamic_anchors.end() &&
        n.dynamic_ref->location == n.dynamic_ref->resource->uri + "#" +
                                       it->second.substr(n.dynamic_ref->resource->pointer.size())) {
      n.dynamic_anchor = dyn_fragment;
    }
  }

  if (vocab & internal::kApplicator) {
    if (auto err = schema_list("allOf", &n.all_of)) return err;
    if (auto err = schema_list("anyOf", &n.any_of)) return err;
    if (auto err = schema_list("oneOf", &n.one_of)) return err;
    if (auto err = schema_list("prefixItems", &n.prefix_items)) return err;
    if (auto err = schema("not", &n.not_)) return err;
    if (auto err = schema("if", &n.if_)) return err;
    // then and else have no effect without if, so alone they are not compiled, and mistakes in
    // them go unreported.
    if (n.if_) {
      if (auto err = schema("then", &n.then_)) return err;
      if (auto err = schema("else", &n.else_)) return err;
    }
    if (auto err = schema("items", &n.items)) return err;
    if (auto err = schema("contains", &n.contains)) return err;
    if (auto err = schema("additionalProperties", &n.additional_properties)) return err;
    if (auto err = schema("propertyNames", &n.property_names)) return err;
    if (auto err = schema_map("properties", [&](const std::string& name, const Node* c) {
          n.properties.emplace_back(name, c);
          return base::Error();
        })) {
      return err;
    }
    if (auto err = schema_map("dependentSchemas", [&](const std::string& name, const Node* c) {
          n.dependent_schemas.emplace_back(name, c);
          return base::Error();
        })) {
      return err;
    }
    if (auto err = schema_map("patternProperties", [&](const std::string& name, const Node* c) {
          // The pattern is compiled once here, so a malformed one fails the compilation instead of
          // a later validation.
          base::Error perr;
          auto re = EcmaRegexp::Compile(name, &perr);
          if (!re) return KeywordError(n, "patternProperties", perr.Message());
          n.pattern_properties.push_back({name, std::move(re), c});
          return base::Error();
        })) {
      return err;
    }
  }
  if (vocab & internal::kUnevaluated) {
    if (auto err = schema("unevaluatedItems", &n.unevaluated_items)) return err;
    if (auto err = schema("unevaluatedProperties", &n.unevaluated_properties)) return err;
    // Both keywords depend on what other keywords have already evaluated, which is why the node is
    // marked.
    n.needs_annotations = n.unevaluated_items || n.unevaluated_properties;
  }
  if (vocab & internal::kValidation) {
    if (const Dynamic* t = Member(*obj, "type")) {
      if (const auto* s = t->As<std::string>()) {
        n.types = TypeBit(*s);
        if (n.types == 0) return KeywordError(n, "type", "names an unknown type");
      } else if (const auto* list = t->As<Dynamic::List>()) {
        for (const Dynamic& item : *list) {
          const auto* name = item.As<std::string>();
          uint8_t bit = name ? TypeBit(*name) : 0;
          if (bit == 0) return KeywordError(n, "type", "names an unknown type");
          // The list becomes a set of bits: ["string", "null"] gives the string bit and the null
          // bit together, and repeating a name changes nothing.
          n.types |= bit;
        }
        // An empty list allows no type at all; keep it distinguishable
        // from an absent keyword.
        if (list->empty()) n.types = 0x80;
      } else {
        return KeywordError(n, "type", "must be a string or a list of strings");
      }
    }
    if (const Dynamic* c = Member(*obj, "const")) {
      // A flag of its own, because null is a valid value for const and cannot stand for an absent
      // keyword.
      n.has_const = true;
      n.const_value = *c;
    }
    if (const Dynamic* e = Member(*obj, "enum")) {
      const auto* list = e->As<Dynamic::List>();
      if (list == nullptr) return KeywordError(n, "enum", "must be a list");
      n.has_enum = true;
      n.enum_values.assign(list->begin(), list->end());
      // Strings are kept a second time in their own list: for ["a", 1, "b"], enum_values holds all
      // three and enum_strings holds "a" and "b".
      for (const Dynamic& item : *list) {
        if (const auto* s = item.As<std::string>()) n.enum_strings.push_back(*s);
      }
    }
    if (auto err = NumberKeyword(n, *obj, "multipleOf", &n.multiple_of)) return err;
    // Zero and negative divisors are refused here, so a multiple_of that is set is greater than
    // zero.
    if (n.multiple_of && (n.multiple_of->IsZero() || n.multiple_of->IsNegative())) {
      return KeywordError(n, "multipleOf", "must be greater than 0");
    }
    if (auto err = NumberKeyword(n, *obj, "maximum", &n.maximum)) return err;
    if (auto err = NumberKeyword(n, *obj, "exclusiveMaximum", &n.exclusive_maximum)) return err;
    if (auto err = NumberKeyword(n, *obj, "minimum", &n.minimum)) return err;
    if (auto err = NumberKeyword(n, *obj, "exclusiveMinimum", &n.exclusive_minimum)) return err;
    if (auto err = NonNegative(n, *obj, "maxLength", &n.max_length)) return err;
    if (auto err = NonNegative(n, *obj, "minLength", &n.min_length)) return err;
    if (auto err = NonNegative(n, *obj, "maxItems", &n.max_items)) return err;
    if (auto err = NonNegative(n, *obj, "minItems", &n.min_items)) return err;
    if (auto err = NonNegative(n, *obj, "maxProperties", &n.max_properties)) return err;
    if (auto err = NonNegative(n, *obj, "minProperties", &n.min_properties)) return err;
    // The limits on contains mean nothing without it, so they are neither read nor checked when it
    // is absent or the applicator vocabulary is off.
    if (n.contains) {
      if (auto err = NonNegative(n, *obj, "maxContains", &n.max_contains)) return err;
      if (auto err = NonNegative(n, *obj, "minContains", &n.min_contains)) return err;
    }
    if (const Dynamic* pat = Member(*obj, "pattern")) {
      const auto* s = pat->As<std::string>();
      if (s == nullptr) return KeywordError(n, "pattern", "must be a string");
      base::Error perr;
      n.pattern = EcmaRegexp::Compile(*s, &perr);
      if (!n.pattern) return KeywordError(n, "pattern", perr.Message());
      n.pattern_source = *s;
    }
    if (const Dynamic* u = Member(*obj, "uniqueItems")) {
      const bool* b = u->As<bool>();
      if (b == nullptr) return KeywordError(n, "uniqueItems", "must be a boolean");
      n.unique_items = *b;
    }
    if (const Dynamic* r = Member(*obj, "required")) {
      if (auto err = StringList(n, *r, "required", &n.required)) return err;
      // std::unique removes only adjacent duplicates, so the sort must come first: ["b", "a", "b"]
      // ends as "a", "b".
      std::sort(n.required.begin(), n.required.end());
      n.required.erase(std::unique(n.required.begin(), n.required.end()), n.required.end());
    }
    if (const Dynamic* d = Member(*obj, "dependentRequired")) {
      const auto* map = d->As<Dynamic::Object>();
      if (map == nullptr) return KeywordError(n, "dependentRequired", "must be an object");
      for (const auto& [name, list] : *map) {
        std::vector<std::string> names;
        if (auto err = StringList(n, list, "dependentRequired", &names)) return err;
        n.dependent_required.emplace_back(name, std::move(names));
      }
    }
  }
  // Both summaries read the fields set above, so they come last; a keyword read after them would
  // be missing from small_bounds and groups.
  SetSmallBounds(&n);
  SetGroups(&n);
  return {};
}

// State takes a plain pointer out of graph_, so the class must declare graph_ before state_:
// members are initialised in the order of their declaration.
Compiler::Compiler()
    : graph_(std::make_shared<Graph>()), state_(std::make_unique<State>(graph_.get())) {}

// Defined here because destroying the unique_ptr needs the complete State.
Compiler::~Compiler() = default;

void Compiler::SetDefaultDraft(Draft) {}

// Stores the document without looking inside it, so a malformed schema is reported by Compile and
// not here.
base::Error Compiler::AddResource(std::string_view uri, Dynamic document) {
  if (!HasScheme(uri)) return base::Errorf("jsonschema: resource URI %q is not absolute", uri);
  // A bare trailing "#" is accepted and cut off, so a URI with and without it names the same
  // resource and counts as a duplicate.
  if (uri.find('#') != std::string_view::npos) {
    std::string doc, fragment;
    SplitFragment(uri, &doc, &fragment);
    if (!fragment.empty()) {
      return base::Errorf("jsonschema: resource URI %q has a fragment", uri);
    }
    uri = uri.substr(0, uri.find('#'));
  }
  std::string key(uri);
  // Loaded meta-schemas are in this map too, so the URI of one that an earlier Compile loaded is
  // refused as well.
  if (state_->documents.count(key)) {
    return base::Errorf("jsonschema: resource %q added twice", uri);
  }
  Document& d = graph_->documents.emplace_back();
  d.uri = key;
  d.root = std::move(document);
  state_->documents.emplace(std::move(key), &d);
  return {};
}

// The URI may carry a fragment, so a schema inside a document can be compiled by itself. On
// failure out is left as it was.
base::Error Compiler::Compile(std::string_view uri, std::shared_ptr<const Schema>* out) {
  if (!HasScheme(uri)) return base::Errorf("jsonschema: schema URI %q is not absolute", uri);
  Resource* res;
  State::Location loc;
  const Node* root;
  // Each step depends on the one before: resolving indexes the document, NodeAt creates and queues
  // the root, and Run fills it with all it reaches. A schema must not be handed out before Run has
  // succeeded.
  base::Error err = state_->ResolveLocation(std::string(uri), &res, &loc);
  if (!err) err = state_->NodeAt(loc, &root);
  if (!err) err = state_->Run();
  if (err) {
    // Nodes left half-filled by a failed compilation must not be reused.
    state_->pending.clear();
    state_->compiled.clear();
    return err;
  }
  *out = std::make_shared<const Schema>(graph_, root);
  return {};
}

}  // namespace norq::openapi3::jsonschema
