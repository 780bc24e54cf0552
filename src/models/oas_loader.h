// Loader: turns the text of an OpenAPI document into the parsed document
// that OAS holds. This is the one place where documents are parsed, so the
// OpenAPI document model can take it over whole.
//
// LoadFromData reads JSON first and YAML when JSON fails; then every
// reference ("$ref") that the walk meets must be a local one ("#/..."),
// naming a value that exists in the document: external references are not
// allowed. Literal values (extension members, example, examples, default,
// enum, const) are not walked, since "$ref" inside them is data.
//
// Thread-safety: a Loader belongs to one load at a time; make one per
// document.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "models/oas.h"

namespace norq::models {

class Loader {
 public:
  // The parsed document, or the first failure: "failed to unmarshal data:
  // json error: %v, yaml error: %v" when the text is neither JSON nor YAML
  // (or not an object), "encountered disallowed external reference: %q"
  // for a reference to another document, and an error naming a local
  // reference that points nowhere.
  base::Error LoadFromData(std::string_view data, std::shared_ptr<const OASObject>* doc);
};

}  // namespace norq::models
