// Validation of the path set, path items and callbacks.

#include <map>
#include <set>

#include "base/gofmt.h"
#include "openapi3/paths.h"

namespace norq::openapi3 {

namespace {

// The names of the resolved path parameters of a list.
std::vector<std::string> PathParameterNames(const Parameters& params) {
  // Null entries and references without a value are skipped. Duplicates stay in the list, in
  // declaration order.
  std::vector<std::string> names;
  for (const auto& ref : params) {
    if (ref && ref->Value && ref->Value->In == "path") names.push_back(ref->Value->Name);
  }
  return names;
}

// Maps each operation id to the endpoint that used it first, written as "GET /pets"; a second
// endpoint with the same id is the error.
base::Error validateUniqueOperationIDs(const Paths& paths) {
  std::map<std::string, std::string> endpoints;
  for (const auto& [key, item] : paths.Map()) {
    if (!item) continue;
    for (const auto& [method, op] : item->Operations()) {
      // Operations without an id cannot clash, so any number of them may exist.
      if (op->OperationID.empty()) continue;
      std::string endpoint = method + " " + key;
      auto [it, fresh] = endpoints.emplace(op->OperationID, endpoint);
      if (!fresh && it->second != endpoint) {
        std::string a = it->second, b = endpoint;
        // Naming the smaller endpoint first keeps the message the same whichever of the two was
        // visited first.
        if (b < a) std::swap(a, b);
        return base::Errorf("operations %q and %q have the same operation id %q", a, b,
                            op->OperationID);
      }
    }
  }
  return {};
}

}  // namespace

base::Error Paths::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  // The options travel inside ctx from here on, which is why the nested Validate calls pass no
  // list of their own.
  base::Context ctx = WithValidationOptions(c, opts);
  std::map<std::string, std::string> normalized;
  // Stands in for null entries, so their keys still go through the slash and conflict checks
  // without anything being written to the container.
  const PathItem empty;
  for (const auto& [key, entry] : Map()) {
    if (key.empty() || key[0] != '/') {
      return base::Errorf("path %q does not start with a forward slash (/)", key);
    }
    const PathItem& item = entry ? *entry : empty;
    internal::NormalizedPath n = internal::normalizeTemplatedPath(key);
    // Templates differing only in variable names collide: /pets/{id} and /pets/{petId} both become
    // /pets/{}. The message names the current key first, then the one already recorded.
    if (auto [it, fresh] = normalized.emplace(n.path, key); !fresh) {
      return base::Errorf("conflicting paths %q and %q", key, it->second);
    }
    std::vector<std::string> itemNames = PathParameterNames(item.Parameters);
    std::set<std::string> vars;
    // names is unset for a path without variables. The set folds a repeated variable into one.
    if (n.names) vars.insert(n.names->begin(), n.names->end());
    for (const auto& [method, op] : item.Operations()) {
      std::vector<std::string> declared = PathParameterNames(op->Parameters);
      declared.insert(declared.end(), itemNames.begin(), itemNames.end());
      if (declared.size() == vars.size()) continue;
      // The difference is taken both ways: declared names the template lacks, then template
      // variables nobody declares. For /pets/{id} with no path parameters, missing is [id].
      std::set<std::string> declaredSet(declared.begin(), declared.end());
      std::vector<std::string> missing;
      for (const std::string& d : declaredSet) {
        if (!vars.count(d)) missing.push_back(d);
      }
      for (const std::string& v : vars) {
        if (!declaredSet.count(v)) missing.push_back(v);
      }
      // An operation that repeats the shared parameter id on /pets/{id} has two declarations for
      // one variable, yet both differences are empty, so it passes.
      if (!missing.empty()) {
        return base::Errorf("operation %s %s must define exactly all path parameters (missing: %v)",
                            method, key, missing);
      }
    }
    if (auto err = item.Validate(ctx)) {
      return base::Errorf("invalid path %s: %v", key, err.Message());
    }
  }
  // Runs across all paths, and only after each item has passed by itself.
  if (auto err = validateUniqueOperationIDs(*this)) return err;
  return validateExtensions(ctx, Extensions);
}

base::Error PathItem::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Stops at the first failing operation; Operations() yields present ones only, so op needs no
  // null check.
  for (const auto& [method, op] : Operations()) {
    if (auto err = op->Validate(ctx)) {
      return base::Errorf("invalid operation %s: %v", method, err.Message());
    }
  }
  if (!Parameters.IsNil()) {
    if (auto err = Parameters.Validate(ctx)) return err;
  }
  return validateExtensions(ctx, Extensions);
}

base::Error Callback::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  for (const auto& [key, item] : Map()) {
    // Unlike in Paths, a null item is skipped here. The keys are runtime expressions, so no slash
    // or template rule applies to them.
    if (!item) continue;
    if (auto err = item->Validate(ctx)) return err;
  }
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
