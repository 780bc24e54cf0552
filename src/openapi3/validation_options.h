// ValidationOptions and the checks every Validate shares: how options
// travel in a context, the extension check ("extra sibling fields") and the
// identifier check of component names.
//
// Every Validate takes (context, options); with options it makes a fresh
// record for its run and hands the context on, without options, to the
// objects it contains. A record is never changed once it travels: a check
// that needs other switches (request or response mode for examples)
// derives a context with its own copy, so that no verdict depends on what
// was validated before it.
//
// Thread-safety: records are immutable once in a context; the functions are
// reentrant.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "openapi3/origin.h"

namespace norq::openapi3 {

// A compiled pattern, as a pattern compiler returns it.
class RegexMatcher {
 public:
  virtual ~RegexMatcher() = default;
  virtual bool MatchString(std::string_view s) const = 0;
};
using RegexCompilerFunc =
    std::function<base::Error(const std::string& pattern, std::shared_ptr<const RegexMatcher>*)>;

struct ValidationOptions {
  bool examplesValidationAsReq = false;
  bool examplesValidationAsRes = false;
  bool examplesValidationDisabled = false;
  bool schemaDefaultsValidationDisabled = false;
  bool schemaFormatValidationEnabled = false;
  bool schemaPatternValidationDisabled = false;
  bool schemaExtensionsInRefProhibited = false;
  RegexCompilerFunc regexCompilerFunc;
  std::set<std::string> extraSiblingFieldsAllowed;
  bool jsonSchema2020ValidationEnabled = false;
};

using ValidationOption = std::function<void(ValidationOptions&)>;
using ValidationOptionList = std::vector<ValidationOption>;

// ctx unchanged without options; else ctx carrying a new record made from
// the zero record and opts, in order.
base::Context WithValidationOptions(const base::Context& ctx, const ValidationOptionList& opts);
// The record ctx carries, or the zero record.
const ValidationOptions& getValidationOptions(const base::Context& ctx);
// ctx carrying a copy of its record changed by change.
base::Context WithChangedValidationOptions(const base::Context& ctx,
                                           const std::function<void(ValidationOptions&)>& change);

ValidationOption EnableJSONSchema2020Validation();

// "extra sibling fields: [a b]" for the keys that neither begin with "x-"
// nor are allowed by the options, sorted.
base::Error validateExtensions(const base::Context& ctx, const Extensions& ext);

// Component names and encoding header names: ^[a-zA-Z0-9._-]+$.
base::Error ValidateIdentifier(std::string_view value);

}  // namespace norq::openapi3
