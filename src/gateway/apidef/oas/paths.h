// The path side of the per-endpoint conversions: how a classic path (with
// pattern segments such as [0-9]+ or {id:[a-z]+}) becomes a document path
// template with path parameters, and the lookup every per-endpoint list
// conversion shares, from a classic entry to its operation's settings.
//
// Classic paths are regular expressions matched segment by segment; the
// document needs templates. A segment that is not a plain name becomes a
// parameter; one without a name of its own is named customRegex1,
// customRegex2, ... in path order, so a path converts the same way every
// time.
//
// Thread-safety: reentrant functions; the OAS members change the document
// they run on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gateway/apidef/oas/oas.h"
#include "openapi3/operation.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

// One segment of a classic path: a literal (name and value the segment) or
// a parameter (isRegex; value its pattern, empty for a brace template).
struct pathPart {
  std::string name;
  std::string value;
  bool isRegex = false;
};

// The segments of path without its leading and trailing slashes, and
// whether any is a parameter.
std::pair<std::vector<pathPart>, bool> splitPath(std::string_view path);

// The document operation a classic path and method name, created (with its
// path item and path parameters) when missing, its identifier set when it
// has none; null for a method that is not one of the nine HTTP names.
reflect::Ptr<openapi3::Operation> documentOperation(OAS& doc, std::string_view path,
                                                    std::string_view method);

// Runs fill(operation settings, entry) for every entry of a classic list,
// in order; entries whose method has no document operation are skipped.
template <class Meta, class F>
void fillEachEntry(OAS& doc, const reflect::Slice<Meta>& list, F&& fill) {
  for (const Meta& entry : list) {
    if (auto op = doc.getVorlOperation(entry.Method, entry.Path)) fill(*op, entry);
  }
}

}  // namespace norq::gateway::apidef::oas
