// Per-endpoint rate limits of an access right: Endpoints (a list of paths,
// each with its methods and their limits) and EndpointsMap, the same limits
// keyed by "METHOD:path", with the conversions between the two.
//
// Thread-safety: plain values; the operations only read their receiver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/user/rate_limit.h"
#include "reflect/describe.h"

namespace norq::gateway::user {

struct EndpointMethod {
  std::string Name;
  RateLimit Limit;
};
NORQ_RECORD(EndpointMethod, "user", (Name, R"(json:"name,omitempty" msg:"name,omitempty")"),
            (Limit, R"(json:"limit" msg:"limit,omitempty")"));
NORQ_RECORD_EXTERN(EndpointMethod)

// Sorts by upper-cased Name.
struct EndpointMethods : reflect::Slice<EndpointMethod> {
  using reflect::Slice<EndpointMethod>::Slice;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
  // Some method is named method, ignoring case.
  bool Contains(std::string_view method) const;
};
NORQ_NAMED(EndpointMethods, "user", "EndpointMethods");

struct Endpoint {
  std::string Path;
  EndpointMethods Methods;
};
NORQ_RECORD(Endpoint, "user", (Path, R"(json:"path,omitempty" msg:"path")"),
            (Methods, R"(json:"methods,omitempty" msg:"methods")"));
NORQ_RECORD_EXTERN(Endpoint)

struct EndpointsMap;

// Sorts by Path.
struct Endpoints : reflect::Slice<Endpoint> {
  using reflect::Slice<Endpoint>::Slice;

  size_t Len() const { return size(); }
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
  // Each method's limit keyed by "Name:Path", later entries winning; a nil
  // map for an empty list. Smoothing records are shared, not copied.
  EndpointsMap Map() const;
};
NORQ_NAMED(Endpoints, "user", "Endpoints");

struct EndpointsMap : reflect::Map<std::string, RateLimit> {
  using reflect::Map<std::string, RateLimit>::Map;

  // The endpoints sorted by path, each with its methods sorted by name; nil
  // for an empty map. A key that is not exactly "method:path" (no colon, or
  // a colon inside the path) is dropped.
  user::Endpoints Endpoints() const;
};
NORQ_NAMED(EndpointsMap, "user", "EndpointsMap");

}  // namespace norq::gateway::user
