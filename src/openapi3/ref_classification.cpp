/*
 * Decides which component of the root document, if any, a reference designates. Some predicates
 * look only at the reference text, others compare the locations recorded by resolution.
 * ReferencesComponentInRootDocument combines them: it first tries a reference that points into the
 * root file from outside, then searches the root components for an entry standing for the same
 * whole file. Without a recorded location neither way succeeds.
 */
#include "openapi3/ref_classification.h"

#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/parameter.h"
#include "openapi3/paths.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/security_scheme.h"

namespace norq::openapi3 {

bool isElementReference(std::string_view ref) {
  return !ref.empty() && ref.find('#') != std::string_view::npos;
}

bool isRootComponentReference(std::string_view ref, std::string_view compType) {
  return isElementReference(ref) &&
         ref.find("#/components/" + std::string(compType)) != std::string_view::npos;
}

bool isRemoteReference(std::string_view ref) {
  return !ref.empty() && !ref.starts_with("#") && !ref.starts_with("//") &&
         !ref.starts_with("http://") && !ref.starts_with("https://");
}

// The parameters are copies, so filling in the scheme leaves the caller's URIs alone. Fragments
// take part in the comparison: /d/a.json#/x and /d/a.json#/y do not match.
bool referenceURIMatch(URI u1, URI u2) {
  if (u1.Scheme.empty()) u1.Scheme = "file";
  if (u2.Scheme.empty()) u2.Scheme = "file";
  return u1.String() == u2.String();
}

bool refersToSameDocument(const ComponentRef* o1, const ComponentRef* o2) {
  if (!o1 || !o2) return false;
  auto p1 = o1->RefPath(), p2 = o2->RefPath();
  return p1 && p2 && referenceURIMatch(*p1, *p2);
}

bool referencesRootDocument(const T& doc, const ComponentRef* ref) {
  if (!doc.url || !ref) return false;
  auto p = ref->RefPath();
  if (!p) return false;
  // Only the reference's fragment is cleared, and on the copy RefPath returned, so the recorded
  // location stays intact.
  p->Fragment.clear();
  return referenceURIMatch(*doc.url, *p);
}

namespace {

template <class M>
std::pair<std::string, bool> FindWholeDocument(const M& map, std::string_view collection,
                                               const ComponentRef* ref) {
  for (const auto& [name, entry] : map) {
    // Only entries that are themselves references without a fragment, such as other.json, stand
    // for a whole document; inline entries and element references are skipped.
    if (!entry || entry->Ref.empty() || entry->Ref.find('#') != std::string::npos) continue;
    if (refersToSameDocument(entry.get(), ref)) {
      return {"#/components/" + std::string(collection) + "/" + name, true};
    }
  }
  return {"", false};
}

}  // namespace

std::pair<std::string, bool> ReferencesComponentInRootDocument(const T& doc,
                                                               const ComponentRef* ref) {
  if (!ref) return {"", false};
  const std::string text = ref->RefString();
  if (text.empty()) return {"", false};
  const std::string_view collection = ref->CollectionName();
  const std::string prefix = "#/components/" + std::string(collection);
  // A text starting with # is not remote and goes on to the search below, even when it names a
  // component.
  if (isRemoteReference(text) && isRootComponentReference(text, collection) &&
      referencesRootDocument(doc, ref)) {
    // The find cannot fail, since isRootComponentReference looked for the same prefix. For
    // a.json#/components/schemas/Pet, rest is "/Pet", and CleanPath removes the double slash that
    // joining leaves.
    std::string rest = text.substr(text.find(prefix) + prefix.size());
    return {CleanPath(prefix + "/" + rest), true};
  }
  if (!doc.Components) return {"", false};
  const Components& c = *doc.Components;
  // Each collection is a map of a different type, hence one branch for each; an unlisted
  // collection name ends as not found.
  if (collection == "schemas") return FindWholeDocument(c.Schemas, collection, ref);
  if (collection == "parameters") return FindWholeDocument(c.Parameters, collection, ref);
  if (collection == "headers") return FindWholeDocument(c.Headers, collection, ref);
  if (collection == "requestBodies") return FindWholeDocument(c.RequestBodies, collection, ref);
  if (collection == "responses") return FindWholeDocument(c.Responses, collection, ref);
  if (collection == "securitySchemes") {
    return FindWholeDocument(c.SecuritySchemes, collection, ref);
  }
  if (collection == "examples") return FindWholeDocument(c.Examples, collection, ref);
  if (collection == "links") return FindWholeDocument(c.Links, collection, ref);
  if (collection == "callbacks") return FindWholeDocument(c.Callbacks, collection, ref);
  return {"", false};
}

}  // namespace norq::openapi3
