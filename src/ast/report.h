// Report: the errors that operating on a document produces, split into
// internal errors (failures of an operation itself) and external errors (in
// the form a GraphQL response reports to its client: message, response
// path, source locations). A Report is itself usable as an error text.
//
// Thread-safety: no locks; a report is filled by one task at a time (the
// walker that owns it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ast/path.h"
#include "base/error.h"

namespace norq::ast {

struct Location {
  uint32_t Line = 0;
  uint32_t Column = 0;
};

struct ExternalError {
  std::string Message;
  ast::Path Path;
  std::vector<Location> Locations;
};

struct Report {
  std::vector<base::Error> InternalErrors;
  std::vector<ExternalError> ExternalErrors;

  void AddInternalError(base::Error err);
  void AddExternalError(ExternalError err);
  bool HasErrors() const;
  void Reset();
  // "internal: ..." lines, then "external: ..., locations: [...], path: [...]"
  // lines; the empty text for a report without errors.
  std::string Error() const;
};

// The walker's two resolution errors.
ExternalError ErrFieldUndefinedOnType(ByteSlice fieldName, ByteSlice typeName);
ExternalError ErrTypeUndefined(ByteSlice typeName);

}  // namespace norq::ast
