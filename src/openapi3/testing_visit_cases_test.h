// Value-validation cases shared by the visitor's message tests and the
// comparison of the verdict walk with the visitor: a schema, a value and
// the message the visitor gives with the dumps switched off (empty for a
// pass).
#pragma once

#include <string>
#include <vector>

namespace norq::openapi3::testing {

// One row of the table. The schema and the value are JSON texts, so a string value carries its own
// quotes, as in "\"ab\"". Rows are filled by position, which makes the order of the three members
// part of the format: swapping two would still compile, as all are strings.
struct VisitCase {
  std::string schema, value, want;
};

// The rows pin down edges as well as plain failures. A format of int32 limits 2147483648 only when
// the type is integer alone; without a type, or with number beside it, the value passes. String
// length counts characters, not bytes: five "é" take ten bytes in UTF-8, yet meet minLength 5 and
// fail minLength 6. Items are compared by value, so 1 and 1.0 are duplicates, as are two objects
// whose keys differ only in order.
inline const std::vector<VisitCase>& VisitCases() {
  // For multipleOf, decimal steps must work although binary floats can't hold them exactly: 0.1 is
  // a multiple of 0.01 and -0.3 of 0.1, while 2.1000000001 is not one of 0.7. A divisor of 0
  // rejects even 0. Failures in allOf are joined with "And" and those in oneOf with "Or", while
  // anyOf gives one fixed message. Paths in messages keep names as written, so "a/~b" appears as
  // "/a/~b" without JSON Pointer escapes. The last three rows take the discriminator through its
  // failures: absent, not a string, and not in the mapping.
  static const std::vector<VisitCase> cases = {
      {R"({})", "1", ""},
      {R"({})", "null", "Value is not nullable"},
      {R"({"nullable":true})", "null", ""},
      {R"({"const":5,"prefixItems":[{"type":"string"}]})", "[1]", ""},
      {R"({"type":["string","null"]})", "null", ""},
      {R"({"oneOf":[{"nullable":true},{"type":"string"}]})", "null", ""},
      {R"({"type":"string"})", "1", "value must be a string"},
      {R"({"type":"array","items":{}})", "1", "value must be an array"},
      {R"({"type":["string","null"]})", "1", "value must be one of string, null"},
      {R"({"type":"integer"})", "1.0", ""},
      {R"({"type":"integer"})", "1.5", "value must be an integer"},
      {R"({"type":["integer","number"]})", "1.5", ""},
      {R"({"multipleOf":0.01})", "0.1", ""},
      {R"({"multipleOf":0.01})", "1.23", ""},
      {R"({"multipleOf":0.01})", "1.234", "number must be a multiple of 0.01"},
      {R"({"multipleOf":0})", "0", "number must be a multiple of 0"},
      {R"({"multipleOf":1e-7})", "0.0000003", ""},
      {R"({"multipleOf":1e-30})", "3e-10", ""},
      {R"({"multipleOf":3})", "1e300", "number must be a multiple of 3"},
      {R"({"multipleOf":0.1})", "-0.3", ""},
      {R"({"multipleOf":0.7})", "2.1000000001", "number must be a multiple of 0.7"},
      {R"({"minimum":1000000})", "5", "number must be at least 1e+06"},
      {R"({"maximum":0.00001})", "1", "number must be at most 1e-05"},
      {R"({"minimum":2,"exclusiveMinimum":true})", "2", "number must be more than 2"},
      {R"({"maximum":2,"exclusiveMaximum":true})", "2", "number must be less than 2"},
      {R"({"exclusiveMinimum":2.5})", "2.5", "number must be more than 2.5"},
      {R"({"exclusiveMaximum":2.5})", "3", "number must be less than 2.5"},
      {R"({"type":"integer","format":"int32"})", "2147483648",
       "integer doesn't match the format \"int32\": value should be between -2147483648 "
       "and 2147483647"},
      {R"({"format":"int32"})", "2147483648", ""},
      {R"({"type":["integer","number"],"format":"int32"})", "2147483648", ""},
      {R"({"type":"string","format":"uuid"})", R"("not-a-uuid")", ""},
      {R"({"type":"string","format":"date"})", R"("2024-1-01")",
       "string doesn't match the format \"date\": string doesn't match pattern "
       "\"^[0-9]{4}-(0[1-9]|10|11|12)-(0[1-9]|[12][0-9]|3[01])$\""},
      {R"({"minLength":5})", R"("ééééé")", ""},
      {R"({"minLength":6})", R"("ééééé")", "minimum string length is 6"},
      {R"({"maxLength":1})", R"("ab")", "maximum string length is 1"},
      {R"({"pattern":"^a+$"})", R"("b")", "string doesn't match the regular expression \"^a+$\""},
      {R"({"minItems":2})", "[1]", "minimum number of items is 2"},
      {R"({"maxItems":0})", "[1]", "maximum number of items is 0"},
      {R"({"uniqueItems":true})", "[1,1.0]", "duplicate items found"},
      {R"({"uniqueItems":true})", R"([{"a":1,"b":2},{"b":2,"a":1}])", "duplicate items found"},
      {R"({"minProperties":1})", "{}", "there must be at least 1 properties"},
      {R"({"maxProperties":0})", R"({"a":1})", "there must be at most 0 properties"},
      {R"({"additionalProperties":false})", R"({"x":1})", "property \"x\" is unsupported"},
      {R"({"required":["a"]})", R"({"a":null})", ""},
      {R"({"properties":{"pet":{"required":["name"]}}})", R"({"pet":{}})",
       "Error at \"/pet/name\": property \"name\" is missing"},
      {R"({"properties":{"a/~b":{"type":"string"}}})", R"({"a/~b":1})",
       "Error at \"/a/~b\": value must be a string"},
      {R"({"enum":["a",1]})", R"("b")", R"(value is not one of the allowed values ["a",1])"},
      {R"({"not":{"type":"string"}})", R"("x")", "Doesn't match schema \"not\""},
      {R"({"anyOf":[{"type":"string"},{"type":"boolean"}]})", "1",
       "doesn't match any schema from \"anyOf\""},
      {R"({"allOf":[{"type":"string"},{"minimum":5}]})", "1",
       "doesn't match schema due to: value must be a string And number must be at least 5"},
      {R"({"oneOf":[{"minimum":1},{"maximum":5}]})", "3",
       "input matches more than one oneOf schemas"},
      {R"({"properties":{"a":{"oneOf":[{"type":"string"},{"type":"boolean"}]}}})", R"({"a":1})",
       "Error at \"/a\": doesn't match schema due to: value must be a string Or value must "
       "be a boolean"},
      {R"({"oneOf":[{"type":"string"}],"discriminator":{"propertyName":"kind"}})", "{}",
       "input does not contain the discriminator property \"kind\""},
      {R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"kind"}})", R"({"kind":1})",
       "value of discriminator property \"kind\" is not a string"},
      {R"({"oneOf":[{"type":"object"}],"discriminator":{"propertyName":"kind",
              "mapping":{"cat":"#/c"}}})",
       R"({"kind":"dog"})", "discriminator property \"kind\" has invalid value"},
  };
  // The table is built on the first call and shared by later ones, so the reference stays good for
  // the rest of the program and nothing is copied.
  return cases;
}

}  // namespace norq::openapi3::testing
