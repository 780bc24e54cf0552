/*
 * Checks the quick verdict walk against the full visitor. Schema and value texts are parsed by
 * VerdictSchema and VerdictValue and handed to ExpectSameVerdict, which runs both ways of
 * validating under the option sets and requires that an answer from the walk is the visitor's
 * answer; kUnknown is allowed there. The pairs come from the shared visit cases, a keyword table
 * and the JSON Schema Test Suite. Other tests fix where the walk has to hand over, that edits to a
 * schema show at once, that ShortDecimal finds the shortest decimal, and that threads can share
 * one schema.
 */
#include "openapi3/schema_verdict.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "openapi3/schema_error.h"
#include "openapi3/schema_formats.h"
#include "openapi3/schema_value_checks.h"
#include "openapi3/schema_visit.h"
#include "openapi3/testing_visit_cases_test.h"

namespace norq::openapi3 {
namespace {

using internal::Verdict;
using reflect::Dynamic;

// A parse failure is recorded with EXPECT and the schema is returned anyway, so a typo in a table
// entry first shows up as this message with its JSON text. No separate step here resolves
// references; the "$ref" entries further down count on that to meet an unresolved one.
reflect::Ptr<Schema> VerdictSchema(const std::string& json) {
  auto s = reflect::Ptr<Schema>::Make();
  base::Error err = s->UnmarshalJSON(json);
  EXPECT_FALSE(err) << json << ": " << err.Message();
  return s;
}

// With useNumber the decoder keeps numbers as reflect::Number text instead of double. The visitor
// reads the two forms on different paths, so callers run a value both ways.
Dynamic VerdictValue(const std::string& json, bool useNumber = false) {
  Dynamic v;
  base::Error err = encoding::json::Unmarshal(json, &v, {.use_number = useNumber});
  EXPECT_FALSE(err) << json << ": " << err.Message();
  return v;
}

// The option sets the comparison runs under, the settings' switches
// without an option among them.
const std::vector<std::pair<std::string, SchemaValidationOptionList>>& OptionSets() {
  static const std::vector<std::pair<std::string, SchemaValidationOptionList>> sets = {
      {"none", {}},
      {"failfast", {FailFast()}},
      {"multi", {MultiErrors()}},
      {"request", {VisitAsRequest()}},
      {"response+multi", {VisitAsResponse(), MultiErrors()}},
      {"request, read-only and patterns off",
       {VisitAsRequest(),
        [](schemaValidationSettings& st) {
          // With these switches set the visitor accepts a readOnly property in a request, and
          // skips a pattern before compiling it, so that even "[unclosed" raises no error.
          st.readOnlyValidationDisabled = true;
          st.patternValidationDisabled = true;
        }}},
  };
  return sets;
}

// Checks that the verdict walk, where it answers, agrees with the full
// visitor, and that VisitJSON and IsMatching still give exactly the
// visitor's results.
void ExpectSameVerdict(const Schema& s, const Dynamic& value, const std::string& what) {
  for (const auto& [name, opts] : OptionSets()) {
    // Both runs build their own settings from the same options, because visitJSON works on its
    // settings in place: it pushes to the schema path and flips failfast while trying branches.
    schemaValidationSettings quick;
    for (const auto& opt : opts) opt(quick);
    Verdict v = internal::quickVerdict(s, quick, value);
    schemaValidationSettings full;
    for (const auto& opt : opts) opt(full);
    // Calling visitJSON directly matters: Schema::VisitJSON asks quickVerdict first, so using it
    // as the reference would compare the walk with itself.
    base::Error want = internal::visitJSON(s, full, value);
    if (v != Verdict::kUnknown) {
      // An empty error converts to false, so !want means the visitor accepted the value. Any
      // answer of the walk other than kPass must therefore meet an error here.
      EXPECT_EQ(v == Verdict::kPass, !want)
          << what << " (" << name << "): " << (want ? want.Message() : "passes");
    }
    // Results are compared by message and not just by success, with "" standing for no error. This
    // catches a change in which failure is reported, as well as a wrong pass.
    base::Error got = s.VisitJSON(value, opts);
    EXPECT_EQ(got ? got.Message() : "", want ? want.Message() : "") << what << " (" << name << ")";
  }
  // IsMatching takes no options and runs with failfast alone, so the reference is the visitor
  // under that one setting.
  schemaValidationSettings failfast;
  failfast.failfast = true;
  EXPECT_EQ(s.IsMatching(value), !internal::visitJSON(s, failfast, value)) << what;
}

TEST(VerdictTest, AgreesWithTheVisitorOnItsCases) {
  // A global switch, so it is set back at the end for the tests that run later in the same
  // process.
  SchemaErrorDetailsDisabled = true;
  for (const testing::VisitCase& c : testing::VisitCases()) {
    auto s = VerdictSchema(c.schema);
    for (bool useNumber : {false, true}) {
      ExpectSameVerdict(*s, VerdictValue(c.value, useNumber), c.schema + " with " + c.value);
    }
  }
  SchemaErrorDetailsDisabled = false;
}

// Keywords in every combination the walk reads them in, with values on
// both sides of each.
TEST(VerdictTest, AgreesWithTheVisitorAcrossKeywords) {
  struct Case {
    std::string schema;
    std::vector<std::string> values;
  };
  // Each JSON kind appears at least once. The numbers cover zero, a negative fraction and 1e300,
  // which is whole but far outside the 64-bit integers.
  const std::vector<std::string> everyKind = {"null",      "true", "0",         "-1.5",
                                              "1e300",     "\"\"", "\"abc\"",   "[]",
                                              "[1,\"a\"]", "{}",   R"({"a":1})"};
  // Some values turn on the order in which branches are read. For anyOf with a string branch and
  // then an unresolved "$ref", "a" passes because the visitor stops at the first match, while 1
  // goes on to the reference and gets its error. For minLength 3, "éé" must fail: it has four
  // bytes but two characters. With maximum 10 and exclusiveMaximum true, 10 fails while 5 passes,
  // being also a multiple of 2.5.
  std::vector<Case> cases = {
      {R"({"type":"boolean"})", everyKind},
      {R"({"type":["string","null","boolean"]})", everyKind},
      {R"({"type":"unknown"})", everyKind},
      {R"({"type":[]})", everyKind},
      {R"({"nullable":true,"type":"object"})", everyKind},
      {R"({"enum":[null,true,1,"a",[1],{"a":1}]})", everyKind},
      {R"({"enum":[1.5,"x"],"type":"number"})", {"1.5", "1", "\"x\""}},
      {R"({"not":{"type":"string"},"minimum":2})", everyKind},
      {R"({"not":{"$ref":"#/nowhere"}})", {"1"}},
      {R"({"oneOf":[{"type":"string"},{"minLength":2}]})", everyKind},
      {R"({"oneOf":[{"type":"string"},{"$ref":"#/x"}]})", {"\"a\"", "1"}},
      {R"({"anyOf":[{"type":"string"},{"$ref":"#/x"}]})", {"\"a\"", "1"}},
      {R"({"anyOf":[{"type":"string"},{"type":"integer","maximum":3}]})", everyKind},
      {R"({"allOf":[{"type":"string"},{"$ref":"#/x"}]})", {"\"a\"", "1"}},
      {R"({"allOf":[{"minLength":1},{"maxLength":2}],"type":"string"})",
       {"\"\"", "\"a\"", "\"abc\"", "1"}},
      {R"({"oneOf":[{"type":"object","properties":{"k":{"enum":["a"]}}},
          {"type":"object","properties":{"k":{"enum":["b"]}}}],
          "discriminator":{"propertyName":"k","mapping":{"a":"#/a","b":""}}})",
       {R"({"k":"a"})", R"({"k":"b"})", R"({"k":"c"})", R"({"k":1})", "{}", "1"}},
      {R"({"type":"integer","format":"int32","minimum":-5,"exclusiveMaximum":true,
          "maximum":10,"multipleOf":2.5})",
       {"-5", "-6", "0", "5", "10", "7.5", "2147483648", "1.5", "\"5\""}},
      {R"({"exclusiveMinimum":1.5,"exclusiveMaximum":2.5})", {"1.5", "2", "2.5", "\"a\""}},
      {R"({"type":"number","format":"int32"})", {"2147483648", "1.5"}},
      {R"({"type":"integer","format":"int64"})", {"1e300", "-1e300", "3"}},
      {R"({"multipleOf":0.1})", {"0.3", "0.30000000000000004", "-0.7", "1e20", "1e-320"}},
      {R"({"multipleOf":1e-9})", {"3e-9", "1.0000000001", "123456.000000001"}},
      {R"({"type":"string","minLength":3,"maxLength":4})",
       {"\"ab\"", "\"abc\"", "\"abcde\"", "\"éé\"", "\"ééé\"", "\"éééé\"", "\"ééééé\"",
        "\"\\ud83d\\ude00\\ud83d\\ude00\""}},
      {R"({"type":"string","pattern":"^[a-z]+$","format":"date"})",
       {"\"abc\"", "\"2024-01-01\"", "\"ab1\""}},
      {R"({"pattern":"[unclosed"})", {"\"a\"", "1"}},
      {R"({"type":"string","format":"byte"})", {"\"YWJj\"", "\"#\""}},
      {R"({"type":"array","minItems":1,"maxItems":3,"uniqueItems":true,
          "items":{"type":"string","maxLength":2}})",
       {"[]", R"(["a"])", R"(["a","a"])", R"(["a","b","c","d"])", R"(["abc"])", R"([1])"}},
      {R"({"uniqueItems":true})",
       {R"(["\u00e9","\u00e9"])", R"([1,1.0])", R"([{"a":1},{"a":1}])", R"(["1",1])",
        R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q","a"])",
        R"(["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q","r"])"}},
      {R"({"items":{"$ref":"#/x"}})", {"[]", "[1]"}},
      {R"({"type":"object","minProperties":1,"maxProperties":2,"required":["a","z"],
          "properties":{"a":{"type":"integer"},"b":{"readOnly":true},
          "c":{"writeOnly":true},"z":{"readOnly":true}},"additionalProperties":false})",
       {"{}", R"({"a":1})", R"({"a":1,"z":2})", R"({"a":"x","z":2})", R"({"a":1,"b":2})",
        R"({"a":1,"b":null})", R"({"a":1,"c":2})", R"({"a":1,"d":2})", R"({"a":1,"z":null})",
        R"({"a":1,"b":1,"c":1})"}},
      {R"({"required":["c"],"properties":{"c":{"writeOnly":true}},
          "additionalProperties":{"type":"string"}})",
       {"{}", R"({"x":"s"})", R"({"x":1})", R"({"c":1})"}},
      {R"({"properties":{"p":{"$ref":"#/x"}}})", {"{}", R"({"p":1})", R"({"q":1})"}},
      {R"({"additionalProperties":{"$ref":"#/x"}})", {R"({"q":1})"}},
      {R"({"properties":{"é":{"type":"string"},"e":{"type":"integer"},"":{"type":"boolean"}}})",
       {R"({"é":"x","e":1,"":true})", R"({"é":1})", R"({"":1})", R"({"e":"x"})"}},
      // Names that share eight bytes or more and part after them, past the
      // ASCII range too, and a name that is a prefix of another.
      {R"({"required":["shippingAddress","shippingAddressé"],"additionalProperties":false,
          "properties":{"shippingAddress":{"type":"string"},"shippingAddressé":{"type":"integer"},
          "shippingAddressLine2":{"type":"boolean"},"shippingé":{"type":"string"}}})",
       {R"({"shippingAddress":"x","shippingAddressé":1})",
        R"({"shippingAddress":"x","shippingAddressé":1,"shippingAddressLine2":true,"shippingé":"y"})",
        R"({"shippingAddress":"x","shippingAddressé":"1"})",
        R"({"shippingAddress":"x","shippingAddressé":1,"shippingAddressLine3":true})",
        R"({"shippingAddress":"x","shippingAddressLine2":true})",
        R"({"shippingAddressé":1,"shippingAddres":"x"})"}},
      // Names of every length up to nine, beside names that differ from
      // them in their first, middle or last byte only.
      {R"({"additionalProperties":false,"properties":{"a":{"type":"integer"},
          "ab":{"type":"integer"},"abc":{"type":"integer"},"abcd":{"type":"integer"},
          "abcde":{"type":"integer"},"abcdef":{"type":"integer"},"abcdefg":{"type":"integer"},
          "abcdefgh":{"type":"integer"},"abcdefghi":{"type":"integer"},"abz":{"type":"string"},
          "azc":{"type":"string"},"zbc":{"type":"string"},"abcdefz":{"type":"string"},
          "abczefg":{"type":"string"},"abcdefghz":{"type":"string"}}})",
       {R"({"a":1,"ab":1,"abc":1,"abcd":1,"abcde":1,"abcdef":1,"abcdefg":1,"abcdefgh":1,
           "abcdefghi":1})",
        R"({"abz":"x","azc":"x","zbc":"x","abcdefz":"x","abczefg":"x","abcdefghz":"x"})",
        R"({"abz":1})", R"({"azc":1})", R"({"zbc":1})", R"({"abcdefz":1})", R"({"abczefg":1})",
        R"({"abcdefghz":1})", R"({"abcdefghi":"x"})", R"({"aby":1})", R"({"abcdefy":1})",
        R"({"abcdefghy":1})", R"({"b":1})"}},
      // The first byte orders these two, the eighth the other way.
      {R"({"additionalProperties":false,
          "properties":{"aaaaaaaz":{"type":"integer"},"baaaaaaa":{"type":"string"}}})",
       {R"({"aaaaaaaz":1,"baaaaaaa":"x"})", R"({"aaaaaaaz":"x","baaaaaaa":1})"}},
  };
  for (const Case& c : cases) {
    // One parsed schema serves all values of its case, so a validation that left traces in the
    // schema could disturb the comparisons after it.
    auto s = VerdictSchema(c.schema);
    for (const std::string& value : c.values) {
      for (bool useNumber : {false, true}) {
        ExpectSameVerdict(*s, VerdictValue(value, useNumber), c.schema + " with " + value);
      }
    }
  }
}

// Kinds the decoder does not produce, nesting beyond the walk's bounds and
// schemas that reach themselves are left to the visitor, which decides
// them as before.
TEST(VerdictTest, HandsOverWhatItCannotTellCheaply) {
  // The dumps of a schema that contains itself are long; the messages
  // compare the same without them.
  SchemaErrorDetailsDisabled = true;
  auto typed = VerdictSchema(R"({"items":{"type":"integer"}})");
  // The visitor has an answer for all three: it rebuilds the slice and the map through reflection
  // and then checks them, and reports the uint8_t as an unhandled type. The walk must say kUnknown
  // rather than guess.
  for (const Dynamic& v : {Dynamic::Of(reflect::Slice<int64_t>{1, 2}), Dynamic::Of(uint8_t{1}),
                           Dynamic::Of(reflect::Map<std::string, int64_t>{{"a", 1}})}) {
    schemaValidationSettings st;
    EXPECT_EQ(internal::quickVerdict(*typed, st, v), Verdict::kUnknown);
    ExpectSameVerdict(*typed, v, v.Type()->String());
  }

  auto tree = VerdictSchema(R"({"type":"object"})");
  // The schema is its own property "c", which is a legal recursive tree, because every level of
  // the value uses up one object.
  tree->Properties["c"] = Schema::NewRef(tree);
  std::string deep = "{}";
  // Wraps the innermost {} a hundred times, giving 101 nested objects. The walk gives up on that
  // depth, yet VisitJSON must still accept the value through the visitor.
  for (int i = 0; i < 100; ++i) deep = R"({"c":)" + deep + "}";
  schemaValidationSettings st;
  Dynamic value = VerdictValue(deep);
  EXPECT_EQ(internal::quickVerdict(*tree, st, value), Verdict::kUnknown);
  EXPECT_FALSE(tree->VisitJSON(value));

  for (const char* keyword : {"not", "oneOf", "anyOf", "allOf"}) {
    auto s = VerdictSchema(R"({"type":"object"})");
    std::string k = keyword;
    auto self = Schema::NewRef(s);
    if (k == "not") s->Not = self;
    if (k == "oneOf") s->OneOf.push_back(self);
    // The empty schema stands first and matches, so the visitor stops before the self-reference.
    // In the other three forms the visitor does step into the schema again with the same value.
    if (k == "anyOf") s->AnyOf = SchemaRefs{Schema::NewRef(VerdictSchema("{}")), self};
    if (k == "allOf") s->AllOf.push_back(self);
    ExpectSameVerdict(*s, VerdictValue("{}"), keyword);
    ExpectSameVerdict(*s, VerdictValue("1"), keyword);
    // Break the cycle so that the schema can be freed.
    s->Not.reset();
    s->OneOf.clear();
    s->AnyOf.clear();
    s->AllOf.clear();
  }
  // The tree holds itself through "c" and needs the same release. It has to come after the deep
  // value has been checked, since the property is what makes the schema recursive.
  tree->Properties.clear();

  // A caller's pattern compiler, and a defaults hook the request pass may
  // run, belong to the visitor.
  auto pattern = VerdictSchema(R"({"pattern":"^a$"})");
  schemaValidationSettings compiler;
  // This compiler gives just what the built-in one would, so a verdict from the walk might even be
  // right. The mere presence of a caller's compiler must be enough for kUnknown.
  compiler.regexCompiler = [](const std::string& p, std::shared_ptr<const RegexMatcher>* out) {
    return CompileBuiltinPattern(p, out);
  };
  EXPECT_EQ(internal::quickVerdict(*pattern, compiler, VerdictValue("\"a\"")), Verdict::kUnknown);
  auto defaults = VerdictSchema(R"({"properties":{"a":{"default":1}}})");
  schemaValidationSettings hook;
  hook.asreq = true;
  // In a request with this hook set, the visitor writes the default 1 into the object and calls
  // the hook. A quick pass would leave out both effects, so the walk may not answer even though {}
  // is valid.
  hook.defaultsSet = [] {};
  EXPECT_EQ(internal::quickVerdict(*defaults, hook, VerdictValue("{}")), Verdict::kUnknown);
  SchemaErrorDetailsDisabled = false;
}

// Nothing is kept from one validation to the next: a schema changed in
// place is judged as it now stands.
TEST(VerdictTest, FollowsChangesToTheSchema) {
  auto s = VerdictSchema(R"({"type":"object","required":["a"],"properties":{
      "a":{"type":"string","pattern":"^x+$","maxLength":3}}})");
  Dynamic value = VerdictValue(R"({"a":"xx"})");
  ASSERT_FALSE(s->VisitJSON(value));
  // A reference into the live schema, so the edits below change what s validates against without
  // parsing it again.
  Schema& a = *s->Properties["a"]->Value;
  a.Pattern = "^y+$";
  EXPECT_TRUE(s->VisitJSON(value));
  // Each change is undone before the next one, so that a refusal can be put down to one keyword.
  // With the pattern back, "xx" fails solely because MaxLength is now 1.
  a.Pattern = "^x+$";
  *a.MaxLength = 1;
  EXPECT_TRUE(s->VisitJSON(value));
  *a.MaxLength = 3;
  (*a.Type)[0] = "integer";
  EXPECT_TRUE(s->VisitJSON(value));
  (*a.Type)[0] = "string";
  ASSERT_FALSE(s->VisitJSON(value));
  s->Required.push_back("b");
  EXPECT_TRUE(s->VisitJSON(value));
  s->Required = reflect::Slice<std::string>{"a"};
  // Has set to false forbids properties that are not listed. {"a":"xx"} still passes, while the
  // extra "b" is refused although it is no longer required or otherwise constrained.
  s->AdditionalProperties.Has = reflect::Ptr<bool>::Make(false);
  EXPECT_FALSE(s->VisitJSON(value));
  EXPECT_TRUE(s->VisitJSON(VerdictValue(R"({"a":"xx","b":1})")));
}

// The scaled search for the shortest decimal must find the very decimal
// that shortest printing gives, or the multipleOf verdicts would change.
TEST(VerdictTest, ShortDecimalMatchesShortestPrinting) {
  // One value has many spellings as digits and exponent, so trailing zeros are moved into the
  // exponent before comparing: (1500, -2) becomes (15, 0). The test for zero keeps the loop from
  // running forever.
  auto normalised = [](uint64_t d, int e) {
    while (d != 0 && d % 10 == 0) {
      d /= 10;
      ++e;
    }
    return std::make_pair(d, e);
  };
  // Reads the text of std::to_chars back into digits and exponent. For "1.25e-07" the exponent
  // starts at -7, the digits make 125 and the two after the point lower it to -9, giving (125,
  // -9). The sign is dropped first, so what is compared is the magnitude.
  auto printed = [&](double v) {
    char buf[40];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v));
    std::string text(buf, end);
    size_t epos = text.find('e');
    int e = epos == std::string::npos ? 0 : std::atoi(text.c_str() + epos + 1);
    std::string mantissa = text.substr(0, epos);
    uint64_t d = 0;
    bool frac = false;
    for (char c : mantissa) {
      if (c == '.') {
        frac = true;
        continue;
      }
      d = d * 10 + uint64_t(c - '0');
      if (frac) --e;
    }
    return normalised(d, e);
  };
  std::vector<double> values = {0.1,
                                0.2,
                                0.3,
                                0.30000000000000004,
                                349.99,
                                1e-7,
                                1e-30,
                                5e-324,
                                1e22,
                                1e23,
                                0x1p50,
                                0x1p50 - 0.5,
                                0x1p53,
                                123.456e-10,
                                9.95,
                                2.675,
                                1.005,
                                0.07,
                                4503599627370495.5};
  // A fixed seed keeps the number sequence the same from run to run, so a failure can be repeated.
  std::mt19937_64 rng(22);
  for (int i = 0; i < 200000; ++i) {
    switch (i % 3) {
      case 0:
        // Up to eight digits divided by a power of ten from 0 to 11: the short decimals that
        // documents tend to hold, for which a short answer should exist.
        values.push_back(double(rng() % 100000000) / std::pow(10.0, double(rng() % 12)));
        break;
      case 1: {
        double d;
        uint64_t bits = rng();
        // Random bits read as a double reach all exponents, subnormals included. Infinities and
        // NaN have no decimal form and are dropped.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        break;
      }
      default:
        // Integers below 2^53, scaled by powers of two from -60 to 19, give doubles that mostly
        // need many digits.
        values.push_back(std::ldexp(double(rng() % (uint64_t(1) << 53)), int(rng() % 80) - 60));
    }
  }
  for (double v : values) {
    if (v == 0) continue;
    uint64_t d;
    int e;
    // ShortDecimal may decline a value by returning false. Just the answers it does give are held
    // to the printed form.
    if (!internal::ShortDecimal(v, &d, &e)) continue;
    EXPECT_EQ(normalised(d, e), printed(v)) << std::hexfloat << v;
  }
}

std::filesystem::path SuiteDir() {
  return std::filesystem::path(NORQ_JSON_SCHEMA_SUITE_DIR) / "tests" / "draft2020-12";
}

Dynamic ReadSuiteFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return VerdictValue(text.str());
}

// Gives a reference into obj, or to a static nil value when obj is not an object or lacks the key,
// so callers can chain without a check for absence. The default iterator is not compared when o is
// null, because the && stops first.
const Dynamic& Member(const Dynamic& obj, const char* key) {
  static const Dynamic nil;
  const auto* o = obj.As<Dynamic::Object>();
  auto it = o ? o->find(key) : Dynamic::Object::const_iterator();
  return o && it != o->end() ? it->second : nil;
}

// Every case of the JSON Schema Test Suite whose schema reads as an
// OpenAPI schema, validated by the OpenAPI rules both ways.
TEST(VerdictTest, AgreesWithTheVisitorOnTheJSONSchemaTestSuite) {
  std::error_code ec;
  // The overload with an error code returns false for a missing directory instead of throwing,
  // which leaves the choice between skipping and failing to the next lines. The environment
  // variable turns a silent skip into a failure.
  if (!std::filesystem::is_directory(SuiteDir(), ec)) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "no suite at " << SuiteDir();
    GTEST_SKIP() << "no JSON Schema Test Suite at " << SuiteDir();
  }
  SchemaErrorDetailsDisabled = true;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SuiteDir())) {
    if (entry.path().extension() != ".json") continue;
    Dynamic groups = ReadSuiteFile(entry.path());
    for (const Dynamic& group : *groups.As<Dynamic::List>()) {
      std::string text;
      // Schema parses text, so the decoded member is encoded again. A group without a "schema" key
      // yields the nil value from Member.
      ASSERT_FALSE(encoding::json::Marshal(Member(group, "schema"), &text));
      auto s = reflect::Ptr<Schema>::Make();
      if (s->UnmarshalJSON(text)) continue;
      for (const Dynamic& test : *Member(group, "tests").As<Dynamic::List>()) {
        std::string data;
        ASSERT_FALSE(encoding::json::Marshal(Member(test, "data"), &data));
        for (bool useNumber : {false, true}) {
          ExpectSameVerdict(*s, VerdictValue(data, useNumber),
                            entry.path().filename().string() + ": " + text + " with " + data);
        }
        // Counts suite tests rather than comparisons; each one has been run with both number
        // forms. The check after the loop stops an empty directory, or one where no schema could
        // be read, from passing as success.
        ++compared;
      }
    }
  }
  SchemaErrorDetailsDisabled = false;
  EXPECT_GT(compared, 0);
}

// Many threads validate against one schema whose patterns no other test
// uses, so that the first compilations race; every result must equal the
// one a single thread gets afterwards.
TEST(VerdictTest, SharedSchemaUnderConcurrentValidation) {
  // The first two bodies below are valid: 9.99 is a multiple of 0.01, and the optional \s lets
  // "AB-123 " through. The others each break one rule: a short id, a lower-case sku, the price
  // 9.999, a kind matching neither branch, and an extra property.
  auto s = VerdictSchema(R"({"type":"object","required":["id","lines"],
      "additionalProperties":false,"properties":{
      "id":{"type":"string","pattern":"^stress-[a-z]{4}$"},
      "lines":{"type":"array","maxItems":4,"items":{"type":"object","required":["sku"],
        "properties":{"sku":{"type":"string","pattern":"^[A-Z]{2}-[0-9]{3}\\s?$"},
                      "qty":{"type":"integer","minimum":1},
                      "price":{"type":"number","multipleOf":0.01}}}},
      "kind":{"oneOf":[{"type":"string","pattern":"^k[0-9]$"},{"type":"integer"}]}}})");
  const std::vector<std::string> texts = {
      R"({"id":"stress-abcd","lines":[{"sku":"AB-123","qty":2,"price":9.99}],"kind":"k1"})",
      R"({"id":"stress-abcd","lines":[{"sku":"AB-123 ","qty":2}],"kind":3})",
      R"({"id":"stress-ab","lines":[]})",
      R"({"id":"stress-abcd","lines":[{"sku":"ab-123"}]})",
      R"({"id":"stress-abcd","lines":[{"sku":"AB-123","price":9.999}]})",
      R"({"id":"stress-abcd","lines":[],"kind":"x"})",
      R"({"id":"stress-abcd","lines":[],"extra":1})",
  };
  std::vector<Dynamic> bodies;
  for (const auto& t : texts) bodies.push_back(VerdictValue(t));

  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  // Each thread appends to its own inner vector, and the outer ones are sized before the threads
  // start, so no lock is needed. For matched this also keeps the packed bits of vector<bool> from
  // being shared.
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::vector<bool>> matched(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A start gate: every thread counts itself in and then yields until the count is zero.
      // Without it the first threads could compile all patterns before the last one starts, and
      // nothing would race.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        for (size_t b = 0; b < bodies.size(); ++b) {
          // Thread t starts at body t and wraps around, so different patterns are first needed at
          // the same moment. Entry b of thread t thus belongs to body (b + t) % 7, and the check
          // after the join repeats this sum.
          const Dynamic& body = bodies[(b + size_t(t)) % bodies.size()];
          base::Error err = s->VisitJSON(body, (r % 2) ? SchemaValidationOptionList{MultiErrors()}
                                                       : SchemaValidationOptionList{});
          // Results are kept from round 0, the one in which patterns are first compiled. It runs
          // without options, as the later reference call does; odd rounds use MultiErrors, whose
          // messages could differ.
          if (r == 0) {
            seen[t].push_back(err ? err.Message() : "");
            matched[t].push_back(s->IsMatching(body));
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (size_t b = 0; b < bodies.size(); ++b) {
      const Dynamic& body = bodies[(b + size_t(t)) % bodies.size()];
      base::Error want = s->VisitJSON(body);
      EXPECT_EQ(seen[t][b], want ? want.Message() : "") << "thread " << t << " body " << b;
      EXPECT_EQ(matched[t][b], !want) << "thread " << t << " body " << b;
    }
  }
  // Equal results would also come from a schema that refuses everything, so the two valid bodies
  // are checked to pass.
  EXPECT_FALSE(s->VisitJSON(bodies[0]));
  EXPECT_FALSE(s->VisitJSON(bodies[1]));
}

}  // namespace
}  // namespace norq::openapi3
