// Loader: turns the bytes of an OpenAPI 3.0 or 3.1 document, JSON or YAML,
// into the document model and resolves every reference the walk reaches,
// so that each reference wrapper holds the object it points to (shared,
// not copied; recursive schemas become cyclic graphs).
//
// References to other documents are refused unless IsExternalRefsAllowed
// is set; they are then read through ReadFromURIFunc, or through
// DefaultReadFromURI (HTTP and local files, with a process-wide cache of locations
// that are not relative paths).
//
// Thread-safety: a Loader serves one task at a time; make one per document.
// The reader cache of DefaultReadFromURI is safe for concurrent use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "openapi3/openapi3.h"
#include "openapi3/uri.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::openapi3 {

class Loader;
namespace internal {
class Resolver;
}  // namespace internal

// Reads the bytes at a location; ErrURINotSupported when it does not serve
// it.
using ReadFromURIFunc = std::function<base::Error(Loader&, const URI&, std::string*)>;

// "unsupported URI".
extern const base::Error ErrURINotSupported;

// Local files: a non-empty path, no host, scheme empty or "file".
base::Error ReadFromFile(Loader& loader, const URI& location, std::string* out);
// The first answer of readers, in order, that is not ErrURINotSupported.
ReadFromURIFunc ReadFromURIs(std::vector<ReadFromURIFunc> readers);
// reader behind a process-wide cache keyed by the location's text; relative
// local paths are never cached, failures are not stored.
ReadFromURIFunc URIMapCache(ReadFromURIFunc reader);
// URIMapCache(ReadFromURIs(ReadFromHTTP(default client), ReadFromFile)).
const ReadFromURIFunc& DefaultReadFromURI();

class Loader {
 public:
  bool IsExternalRefsAllowed = false;
  openapi3::ReadFromURIFunc ReadFromURIFunc;
  // Set to a background context by the first resolution when unset.
  std::optional<base::Context> Context;

  // Decodes data (JSON, else YAML) and resolves its references. *doc is
  // set only when both succeed. An empty text gives an empty document.
  base::Error LoadFromData(std::string_view data, reflect::Ptr<T>* doc);
  // Resolves every reference the walk reaches in doc, whose own location is
  // location (none for a document decoded from bytes). References chained
  // or nested deeper than the calling task's stack can follow give the
  // error "error resolving reference %q: references nested too deeply to
  // resolve", naming the reference where the walk stopped.
  base::Error ResolveRefsIn(T& doc, const std::optional<URI>& location);

 private:
  friend class internal::Resolver;
  using Backtrack = std::function<void(const reflect::TypeInfo&, const void*)>;

  void resetVisitedPathItemRefs();
  base::Error allowsExternalRefs(const std::string& ref) const;
  base::Error readURL(const URI& location, std::string* out);
  base::Error loadFromURIInternal(const URI& location, reflect::Ptr<T>* doc);
  base::Error loadFromDataWithPathInternal(std::string_view data, const URI& location,
                                           reflect::Ptr<T>* doc);

  std::string rootDir;
  std::string rootLocation;
  std::optional<std::set<std::string>> visitedPathItemRefs;
  std::optional<std::map<std::string, reflect::Ptr<T>>> visitedDocuments;
  std::set<std::string> visitedRefs;
  std::vector<std::string> visitedPath;
  std::map<std::string, std::vector<Backtrack>> backtrack;
  // Values made by the resolution under way, for the root document.
  std::vector<std::shared_ptr<const void>> kept;
  int depth = 0;
};

namespace internal {

// Decodes data as JSON into the value v of type t, else as YAML converted
// to JSON; "failed to unmarshal data: json error: %v, yaml error: %v" when
// both fail.
base::Error unmarshal(std::string_view data, const reflect::TypeInfo& t, void* v,
                      bool include_origin);

}  // namespace internal

}  // namespace norq::openapi3
