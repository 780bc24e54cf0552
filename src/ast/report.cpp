/*
 * Collects internal and external errors in two separate lists and renders them as one text. Error
 * puts the internal errors first, each kind in the order it was added, so the order between the
 * kinds is lost. The two functions at the end build external errors for the caller to add.
 */
#include "ast/report.h"

namespace norq::ast {

void Report::AddInternalError(base::Error err) { InternalErrors.push_back(std::move(err)); }

void Report::AddExternalError(ExternalError err) { ExternalErrors.push_back(std::move(err)); }

bool Report::HasErrors() const { return !InternalErrors.empty() || !ExternalErrors.empty(); }

// Drops both lists, so the report can be filled again.
void Report::Reset() {
  InternalErrors.clear();
  ExternalErrors.clear();
}

std::string Report::Error() const {
  std::string out;
  for (size_t i = 0; i < InternalErrors.size(); i++) {
    if (i > 0) out += '\n';
    out += "internal: " + InternalErrors[i].Message();
  }
  if (!out.empty()) out += '\n';
  for (size_t i = 0; i < ExternalErrors.size(); i++) {
    if (i > 0) out += '\n';
    const ExternalError& e = ExternalErrors[i];
    out += "external: " + e.Message + ", locations: [";
    // Locations are separated by spaces, such as [{Line:1 Column:5} {Line:2 Column:3}]; without
    // any, the brackets stay empty.
    for (size_t j = 0; j < e.Locations.size(); j++) {
      if (j > 0) out += ' ';
      out += "{Line:" + std::to_string(e.Locations[j].Line) +
             " Column:" + std::to_string(e.Locations[j].Column) + "}";
    }
    out += "], path: " + e.Path.String();
  }
  return out;
}

// The names are copied into the message, so the error doesn't depend on the slices. Path and
// locations start empty.
ExternalError ErrFieldUndefinedOnType(ByteSlice fieldName, ByteSlice typeName) {
  return ExternalError{
      "field: " + std::string(fieldName) + " not defined on type: " + std::string(typeName),
      {},
      {}};
}

ExternalError ErrTypeUndefined(ByteSlice typeName) {
  return ExternalError{"Unknown type \"" + std::string(typeName) + "\".", {}, {}};
}

}  // namespace norq::ast
