// The errors schema validation reports: SchemaError (one failed keyword,
// with the path to the failing value), MultiError and its oneOf and allOf
// variants (several failures at once), and the fixed error values.
//
// A SchemaError is shared by reference inside a base::Error: marking it
// with a key or index as the failure travels outward changes the record in
// place, so every holder of the error sees the whole path.
//
// Thread-safety: the package values are set at start-up and only read
// afterwards (SchemaErrorDetailsDisabled is a plain switch to set before
// validations start). A SchemaError belongs to the validation that made it
// until that validation returns it; one record must not be marked from two
// threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"

namespace norq::openapi3 {

struct Schema;

class SchemaError : public base::ErrorImpl {
 public:
  reflect::Dynamic Value;
  // The schema whose keyword failed; a copy sharing the original's
  // subschemas, so that the error may outlive the validated document.
  reflect::Ptr<openapi3::Schema> Schema;
  std::string SchemaField;
  std::string Reason;
  base::Error Origin;
  std::function<std::string(const SchemaError&)> customizeMessageError;

  std::string Message() const override;
  std::vector<base::Error> Causes() const override;

  // The path elements, root first.
  std::vector<std::string> JSONPointer() const;
  // The path elements, innermost first; marking appends to it.
  mutable std::vector<std::string> reversePath;
};

// Several failures in the order they were found; Error joins them with
// " | ".
class MultiError : public base::ErrorImpl {
 public:
  explicit MultiError(std::vector<base::Error> errs) : errors(std::move(errs)) {}
  std::vector<base::Error> errors;

  std::string Message() const override;
  std::vector<base::Error> Causes() const override { return errors; }
  // Any MultiError target matches, whatever its members.
  bool Is(const base::Error& target) const override;
};

// The branch failures of a oneOf (" Or ") or allOf (" And "); both unwrap to
// a MultiError of the same members.
class multiErrorForOneOf : public base::ErrorImpl {
 public:
  explicit multiErrorForOneOf(std::vector<base::Error> errs) : errors(std::move(errs)) {}
  std::vector<base::Error> errors;
  std::string Message() const override;
  std::vector<base::Error> Causes() const override;
};
class multiErrorForAllOf : public base::ErrorImpl {
 public:
  explicit multiErrorForAllOf(std::vector<base::Error> errs) : errors(std::move(errs)) {}
  std::vector<base::Error> errors;
  std::string Message() const override;
  std::vector<base::Error> Causes() const override;
};

// "input does not match the schema": what fail-fast validation returns for
// any failure.
extern const base::Error errSchema;
// "input matches more than one oneOf schemas".
extern const base::Error ErrOneOfConflict;
// "floating point NaN is not allowed".
extern const base::Error ErrSchemaInputNaN;
// "floating point Inf is not allowed".
extern const base::Error ErrSchemaInputInf;

// When true, SchemaError texts leave out the schema and value dumps.
extern bool SchemaErrorDetailsDisabled;

// Wraps errs as a MultiError (or one of its variants).
base::Error NewMultiError(std::vector<base::Error> errs);
base::Error NewMultiErrorForOneOf(std::vector<base::Error> errs);
base::Error NewMultiErrorForAllOf(std::vector<base::Error> errs);

// The members' texts joined by sep.
std::string spliceErr(std::string_view sep, const std::vector<base::Error>& errs);

// err with key (or index, in decimal) added to its path: a SchemaError and
// the branch failures its Origin holds, or every member of a MultiError.
// Other errors, errSchema among them, come back unchanged.
base::Error markSchemaErrorKey(const base::Error& err, const std::string& key);
base::Error markSchemaErrorIndex(const base::Error& err, size_t index);

// The SchemaError record err holds directly, or null.
const SchemaError* AsSchemaError(const base::Error& err);

}  // namespace norq::openapi3
