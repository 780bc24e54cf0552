// PathItem, Paths and Callback: the endpoints of a document. Paths maps a
// path template (/pets/{petId}) to its path item, a Callback maps a
// runtime expression to one; a path item holds one operation per HTTP
// method.
//
// Thread-safety: plain values; a document is changed by one task at a
// time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "openapi3/codec_methods.h"
#include "openapi3/map_container.h"
#include "openapi3/operation.h"
#include "openapi3/origin.h"
#include "openapi3/parameter.h"
#include "openapi3/server.h"
#include "reflect/describe.h"

namespace norq::openapi3 {

struct PathItemBis {
  openapi3::Extensions Extensions;
  reflect::Ptr<openapi3::Origin> Origin;
  std::string Ref;
  std::string Summary;
  std::string Description;
  reflect::Ptr<Operation> Connect;
  reflect::Ptr<Operation> Delete;
  reflect::Ptr<Operation> Get;
  reflect::Ptr<Operation> Head;
  reflect::Ptr<Operation> Options;
  reflect::Ptr<Operation> Patch;
  reflect::Ptr<Operation> Post;
  reflect::Ptr<Operation> Put;
  reflect::Ptr<Operation> Trace;
  openapi3::Servers Servers;
  openapi3::Parameters Parameters;
};

struct PathItem : PathItemBis {
  NORQ_OPENAPI3_CODEC_METHODS;
  NORQ_OPENAPI3_SHADOW_TYPE;

  // Upper-case method name to operation, present operations only, in
  // ascending method order.
  std::vector<std::pair<std::string, reflect::Ptr<Operation>>> Operations() const;
  // method must be one of CONNECT, DELETE, GET, HEAD, OPTIONS, PATCH, POST,
  // PUT, TRACE; any other text throws std::invalid_argument ("unsupported
  // HTTP method %q").
  reflect::Ptr<Operation> GetOperation(std::string_view method) const;
  void SetOperation(std::string_view method, reflect::Ptr<Operation> op);
  // The operations in method order, then the shared parameters; a "$ref"
  // is not followed.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
};
NORQ_RECORD(PathItem, "openapi3");

class Paths : public MapContainer<PathItem> {
 public:
  NORQ_OPENAPI3_CODEC_METHODS;
  // The keys in the order they are tried against a request URL: by the
  // number of variables, then in descending byte order.
  std::vector<std::string> InMatchingOrder() const;
  // The item under template, or under the same template with other variable
  // names; null when none.
  reflect::Ptr<PathItem> Find(std::string_view tmpl) const;
  // Keys, template conflicts, path parameters, the items and unique
  // operation identifiers. An absent item is validated as an empty one and
  // the container is left unchanged, since documents are shared by readers.
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // One JSON Pointer step: an entry's path item (a Ref when the item is a
  // reference), else the extension of that name; null entries are passed
  // over.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
};
NORQ_RECORD(Paths, "openapi3");

// An empty container on which each option is called in order.
reflect::Ptr<Paths> NewPaths(std::vector<std::function<void(Paths&)>> options = {});

class Callback : public MapContainer<PathItem> {
 public:
  NORQ_OPENAPI3_CODEC_METHODS;
  base::Error Validate(const base::Context& ctx, const ValidationOptionList& opts = {}) const;
  // As Paths' lookup.
  base::Error JSONLookup(const std::string& token, reflect::Dynamic* out) const;
};
NORQ_RECORD(Callback, "openapi3");

namespace internal {

struct NormalizedPath {
  std::string path;
  int count = 0;
  std::optional<std::vector<std::string>> names;
};
// /pets/{petId} -> /pets/{}, 1, {petId}.
NormalizedPath normalizeTemplatedPath(std::string_view path);

}  // namespace internal

}  // namespace norq::openapi3
