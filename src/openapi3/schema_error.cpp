/*
 * Turns validation failures into text and records where in the value they occurred. Each
 * markSchemaErrorKey call appends one step to reversePath, so callers must mark from the innermost
 * step outwards; Message and JSONPointer then read the path backwards. Marking also descends into
 * grouped errors, so that their members carry the path too.
 */
#include "openapi3/schema_error.h"

#include "encoding/json/encode.h"
#include "encoding/json/indent.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {

namespace json = encoding::json;

namespace {

// What Go's json.Encoder with SetIndent("  ", "  ") writes: the indented
// encoding, HTML characters escaped, and a line break. A value that cannot
// be encoded is written as null.
template <class T>
std::string IndentedDump(const T* v) {
  std::string compact;
  if (!v || json::Marshal(*v, &compact)) compact = "null";
  std::string out;
  // A true result means an error, in which case the compact text is used unindented.
  if (json::Indent(&out, compact, "  ", "  ")) out = compact;
  out.push_back('\n');
  return out;
}

}  // namespace

std::string SchemaError::Message() const {
  // The hook's text replaces the whole message, path included. An empty result falls through to
  // the built-in text.
  if (customizeMessageError) {
    if (std::string msg = customizeMessageError(*this); !msg.empty()) return msg;
  }
  std::string out;
  if (!reversePath.empty()) {
    out = "Error at \"";
    // Steps marked as "name", "0", "items" come out as "/items/0/name".
    for (auto it = reversePath.rbegin(); it != reversePath.rend(); ++it) {
      out += '/';
      out += *it;
    }
    out += "\": ";
  }
  // A wrapped error takes the place of Reason and also skips the schema and value dump.
  if (Origin) return out + Origin.Message();
  if (!Reason.empty()) {
    out += Reason;
  } else {
    out += "Doesn't match schema \"" + SchemaField + "\"";
  }
  if (!SchemaErrorDetailsDisabled) {
    out += "\nSchema:\n  ";
    out += IndentedDump(Schema.get());
    out += "\nValue:\n  ";
    out += IndentedDump(Value.IsNil() ? nullptr : &Value);
  }
  return out;
}

std::vector<base::Error> SchemaError::Causes() const {
  if (Origin) return {Origin};
  return {};
}

std::vector<std::string> SchemaError::JSONPointer() const {
  return std::vector<std::string>(reversePath.rbegin(), reversePath.rend());
}

std::string MultiError::Message() const { return spliceErr(" | ", errors); }

// Compares by type alone: two MultiErrors match whatever errors they hold.
bool MultiError::Is(const base::Error& target) const {
  return dynamic_cast<const MultiError*>(target.Impl()) != nullptr;
}

std::string multiErrorForOneOf::Message() const { return spliceErr(" Or ", errors); }
// Gives the members as one MultiError, so a walk through the causes meets that type for a oneOf
// failure as well.
std::vector<base::Error> multiErrorForOneOf::Causes() const { return {NewMultiError(errors)}; }
std::string multiErrorForAllOf::Message() const { return spliceErr(" And ", errors); }
std::vector<base::Error> multiErrorForAllOf::Causes() const { return {NewMultiError(errors)}; }

const base::Error errSchema = base::New("input does not match the schema");
const base::Error ErrOneOfConflict = base::New("input matches more than one oneOf schemas");
const base::Error ErrSchemaInputNaN = base::New("floating point NaN is not allowed");
const base::Error ErrSchemaInputInf = base::New("floating point Inf is not allowed");
// Read each time Message runs, so setting it also shortens the text of errors made earlier.
bool SchemaErrorDetailsDisabled = false;

base::Error NewMultiError(std::vector<base::Error> errs) {
  return base::Error::From<MultiError>(std::move(errs));
}
base::Error NewMultiErrorForOneOf(std::vector<base::Error> errs) {
  return base::Error::From<multiErrorForOneOf>(std::move(errs));
}
base::Error NewMultiErrorForAllOf(std::vector<base::Error> errs) {
  return base::Error::From<multiErrorForAllOf>(std::move(errs));
}

std::string spliceErr(std::string_view sep, const std::vector<base::Error>& errs) {
  std::string out;
  for (size_t i = 0; i < errs.size(); ++i) {
    if (i) out += sep;
    out += errs[i].Message();
  }
  return out;
}

// Looks at the outermost error only; a SchemaError wrapped in another type gives null.
const SchemaError* AsSchemaError(const base::Error& err) {
  return dynamic_cast<const SchemaError*>(err.Impl());
}

base::Error markSchemaErrorKey(const base::Error& err, const std::string& key) {
  if (const SchemaError* se = AsSchemaError(err)) {
    // Changes the error object in place through a const pointer, so everything that shares it sees
    // the new step. Marking the same level twice would repeat the step in the path.
    se->reversePath.push_back(key);
    // Origin is the wrap "doesn't match schema due to: %w" of the branch
    // list; the branches carry the key too.
    base::Error inner = base::Unwrap(se->Origin);
    const std::vector<base::Error>* members = nullptr;
    if (auto* one = dynamic_cast<const multiErrorForOneOf*>(inner.Impl())) members = &one->errors;
    if (auto* all = dynamic_cast<const multiErrorForAllOf*>(inner.Impl())) members = &all->errors;
    // With a oneOf failure marked "user", the outer error and each branch get the step, so a
    // branch already marked "age" reads "/user/age".
    if (members) {
      for (const base::Error& m : *members) markSchemaErrorKey(m, key);
    }
    return err;
  }
  // A MultiError has no path of its own and passes the key to its members, nested groups included.
  if (auto* multi = dynamic_cast<const MultiError*>(err.Impl())) {
    for (const base::Error& m : multi->errors) markSchemaErrorKey(m, key);
  }
  return err;
}

base::Error markSchemaErrorIndex(const base::Error& err, size_t index) {
  return markSchemaErrorKey(err, std::to_string(index));
}

}  // namespace norq::openapi3
