/*
 * Loads documents and supplies the readers that fetch external ones. Bytes are decoded into a
 * newly made document, then ResolveRefsIn fills in its references, and the caller's pointer is set
 * only after both succeed. Documents with a location are also recorded per loader, so a second
 * request for the same location shares the first object. Readers are composable functions: a chain
 * tries them in turn, and a cache shared across the process sits in front of the default chain.
 */
#include "openapi3/loader.h"

#include <fstream>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "openapi3/http_reader.h"
#include "openapi3/yaml_json.h"

namespace norq::openapi3 {

namespace json = encoding::json;

const base::Error ErrURINotSupported = base::New("unsupported URI");

namespace internal {

// JSON is tried first, and its error is dropped if the YAML route succeeds. When both fail, both
// messages are reported, since the input's intended format is unknown.
base::Error unmarshal(std::string_view data, const reflect::TypeInfo& t, void* v,
                      bool include_origin) {
  base::Error json_err = json::UnmarshalValue(data, t, v);
  if (!json_err) return {};
  std::string converted;
  base::Error yaml_err = YAMLToJSON(data, include_origin, &converted);
  if (!yaml_err) yaml_err = json::UnmarshalValue(converted, t, v);
  if (!yaml_err) return {};
  return base::Errorf("failed to unmarshal data: json error: %v, yaml error: %v",
                      json_err.Message(), yaml_err.Message());
}

}  // namespace internal

base::Error Loader::LoadFromData(std::string_view data, reflect::Ptr<T>* doc) {
  resetVisitedPathItemRefs();
  auto fresh = reflect::Ptr<T>::Make();
  if (auto err = internal::unmarshal(data, reflect::TypeOf<T>(), fresh.get(), IncludeOrigin)) {
    return err;
  }
  // No location is passed, because the document came from bare bytes.
  if (auto err = ResolveRefsIn(*fresh, std::nullopt)) return err;
  *doc = std::move(fresh);
  return {};
}

// emplace() replaces any earlier set with an empty one, leaving the optional engaged. Clearing the
// rest keeps references visited in one load from affecting the next.
void Loader::resetVisitedPathItemRefs() {
  visitedPathItemRefs.emplace();
  visitedRefs.clear();
  visitedPath.clear();
  backtrack.clear();
}

base::Error Loader::allowsExternalRefs(const std::string& ref) const {
  if (IsExternalRefsAllowed) return {};
  return base::Errorf("encountered disallowed external reference: %q", ref);
}

base::Error Loader::readURL(const URI& location, std::string* out) {
  if (ReadFromURIFunc) return ReadFromURIFunc(*this, location, out);
  return DefaultReadFromURI()(*this, location, out);
}

base::Error Loader::loadFromURIInternal(const URI& location, reflect::Ptr<T>* doc) {
  std::string data;
  if (auto err = readURL(location, &data)) return err;
  return loadFromDataWithPathInternal(data, location, doc);
}

// On a repeated location, data is ignored and the document already recorded is returned.
base::Error Loader::loadFromDataWithPathInternal(std::string_view data, const URI& location,
                                                 reflect::Ptr<T>* doc) {
  // Only the first document loaded this way sets rootLocation; documents it leads to find the map
  // already made.
  if (!visitedDocuments) {
    visitedDocuments.emplace();
    rootLocation = location.Path;
  }
  std::string key = location.String();
  if (auto it = visitedDocuments->find(key); it != visitedDocuments->end()) {
    *doc = it->second;
    return {};
  }
  // The document is recorded before its references are resolved. If a.json refers to b.json and
  // b.json refers back, the second request for a.json finds this entry instead of recursing
  // without end.
  auto fresh = reflect::Ptr<T>::Make();
  (*visitedDocuments)[key] = fresh;
  if (auto err = internal::unmarshal(data, reflect::TypeOf<T>(), fresh.get(), IncludeOrigin)) {
    return err;
  }
  fresh->url = location;
  if (auto err = ResolveRefsIn(*fresh, location)) return err;
  *doc = fresh;
  return {};
}

// Returning ErrURINotSupported for a location of another sort lets a reader chain move on, whereas
// a failed open or read is a real error that ends the chain.
base::Error ReadFromFile(Loader&, const URI& location, std::string* out) {
  if (location.Path.empty() || !location.Host.empty() ||
      !(location.Scheme.empty() || location.Scheme == "file")) {
    return ErrURINotSupported;
  }
  std::string path = CleanPath(location.Path);
  std::ifstream f(path, std::ios::binary);
  if (!f) return base::Errorf("open %s: no such file or directory", path);
  std::stringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return base::Errorf("read %s: input/output error", path);
  *out = ss.str();
  return {};
}

// Success also ends the loop, as an empty error is not ErrURINotSupported. An empty list of
// readers supports nothing.
ReadFromURIFunc ReadFromURIs(std::vector<ReadFromURIFunc> readers) {
  return [readers = std::move(readers)](Loader& l, const URI& u, std::string* out) {
    for (const auto& r : readers) {
      base::Error err = r(l, u, out);
      if (!base::Is(err, ErrURINotSupported)) return err;
    }
    return ErrURINotSupported;
  };
}

namespace {

std::shared_mutex uriMu;
// Allocated once and never destroyed, so the map stays usable while other static objects are torn
// down. Access it only while holding uriMu.
std::unordered_map<std::string, std::string>& URICache() {
  static auto* cache = new std::unordered_map<std::string, std::string>();
  return *cache;
}

}  // namespace

ReadFromURIFunc URIMapCache(ReadFromURIFunc reader) {
  return [reader = std::move(reader)](Loader& l, const URI& u, std::string* out) {
    // A relative path names a different file when the working directory changes, so its text is no
    // lasting key.
    if ((u.Scheme.empty() || u.Scheme == "file") && !u.Path.starts_with("/")) {
      return reader(l, u, out);
    }
    std::string key = u.String();
    {
      // The lock is released before the reader runs, so a slow fetch does not block other lookups.
      // Two threads missing the same key may therefore both read it, and the later one overwrites
      // the entry.
      std::shared_lock lock(uriMu);
      if (auto it = URICache().find(key); it != URICache().end()) {
        *out = it->second;
        return base::Error();
      }
    }
    std::string data;
    if (auto err = reader(l, u, &data)) return err;
    {
      std::unique_lock lock(uriMu);
      URICache()[key] = data;
    }
    *out = std::move(data);
    return base::Error();
  };
}

const ReadFromURIFunc& DefaultReadFromURI() {
  static const auto* f = new ReadFromURIFunc(
      URIMapCache(ReadFromURIs({ReadFromHTTP(httpclient::Client()), ReadFromFile})));
  return *f;
}

}  // namespace norq::openapi3
