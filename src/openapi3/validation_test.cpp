/*
 * Checks the wording and order of validation errors, and the matching of server URLs, mostly
 * through small tables of input and expected result. ValidateJSON decodes a text into a new
 * object, validates it with the given options and reduces the outcome to one string, so a table
 * row needs no more than its input and that string. Tests for context records, server templates
 * and tag lookup call the functions directly. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/gofmt.h"
#include "openapi3/example.h"
#include "openapi3/external_docs.h"
#include "openapi3/info.h"
#include "openapi3/security_scheme.h"
#include "openapi3/server.h"
#include "openapi3/tag.h"
#include "openapi3/validation_options.h"

namespace norq::openapi3 {
namespace {

// Decodes json into a fresh V and validates it; "" for success.
template <class V>
std::string ValidateJSON(const std::string& json, const ValidationOptionList& opts = {}) {
  V v;
  base::Error err = v.UnmarshalJSON(json);
  // The prefix keeps a decoding failure from passing for a validation message in a comparison.
  if (err) return "decode: " + err.Message();
  err = v.Validate(base::Background(), opts);
  return err ? err.Message() : "";
}

// An empty want stands for a document that must validate.
struct Case {
  std::string json, want;
};

TEST(ValidationTest, SharedChecks) {
  // X-Rate is listed because the prefix test is case-sensitive, and comes before foo because
  // capitals sort first in byte order; x-rate passes.
  EXPECT_EQ(ValidateJSON<Info>(R"({"title":"t","version":"1","foo":1,"X-Rate":2,"x-rate":3})"),
            "extra sibling fields: [X-Rate foo]");
  ValidationOption allow_foo = [](ValidationOptions& o) {
    o.extraSiblingFieldsAllowed.insert("foo");
  };
  // Allowing foo lifts the check for that one key; bar is still reported.
  EXPECT_EQ(ValidateJSON<Info>(R"({"title":"t","version":"1","foo":1,"bar":2})", {allow_foo}),
            "extra sibling fields: [bar]");
  EXPECT_FALSE(ValidateIdentifier("a-Z_0.9"));
  // The space fails the character test, while the empty string has no characters to fail and is
  // refused by the separate emptiness test.
  for (const char* bad : {"my schema", ""}) {
    base::Error err = ValidateIdentifier(bad);
    ASSERT_TRUE(err) << bad;
    EXPECT_EQ(err.Message(), base::Sprintf("identifier %q is not supported by OpenAPIv3 standard "
                                           "(charset: [\"a-zA-Z0-9._-\"])",
                                           bad));
  }
}

TEST(ValidationTest, OptionsGetTheirOwnRecord) {
  // inner is derived from outer, so it must show both switches, while outer and the background
  // context must stay as they were. A change made in the shared record instead of a copy would
  // show up in outer.
  base::Context outer =
      WithValidationOptions(base::Background(), {EnableJSONSchema2020Validation()});
  base::Context inner = WithChangedValidationOptions(
      outer, [](ValidationOptions& o) { o.examplesValidationAsReq = true; });
  EXPECT_TRUE(getValidationOptions(inner).examplesValidationAsReq);
  EXPECT_TRUE(getValidationOptions(inner).jsonSchema2020ValidationEnabled);
  EXPECT_FALSE(getValidationOptions(outer).examplesValidationAsReq);
  EXPECT_FALSE(getValidationOptions(base::Background()).jsonSchema2020ValidationEnabled);
}

TEST(ValidationTest, Metadata) {
  // The empty object lacks both version and title, so its row also fixes that version is reported
  // first. The contact row shows a nested object's error arriving without a prefix.
  for (const Case& c : std::vector<Case>{
           {R"({})", "value of version must be a non-empty string"},
           {R"({"version":"1"})", "value of title must be a non-empty string"},
           {R"({"version":"1","title":"t","license":{}})",
            "value of license name must be a non-empty string"},
           {R"({"version":"1","title":"t","contact":{"y":1}})", "extra sibling fields: [y]"},
       }) {
    EXPECT_EQ(ValidateJSON<Info>(c.json), c.want) << c.json;
  }
  // In the /{a}/{a} row the repeated name meets a single declared variable and still fails; in the
  // next row the counts agree but the names differ. An empty variables object is fine when the URL
  // has no placeholders.
  for (const Case& c : std::vector<Case>{
           {R"({})", "value of url must be a non-empty string"},
           {R"({"url":"/{a"})", "server URL has mismatched { and }"},
           {R"({"url":"/{a}/{a}","variables":{"a":{"default":"x"}}})",
            "server has undeclared variables"},
           {R"({"url":"/{a}","variables":{"b":{"default":"x"}}})",
            "server has undeclared variables"},
           {R"({"url":"/{a}","variables":{"a":{"enum":["x"]}}})",
            R"(field default is required in {"enum":["x"]})"},
           {R"({"url":"/a","variables":{}})", ""},
       }) {
    EXPECT_EQ(ValidateJSON<Server>(c.json), c.want) << c.json;
  }
  EXPECT_EQ(ValidateJSON<Tag>(R"({"externalDocs":{}})"), "invalid external docs: url is required");
  EXPECT_EQ(ValidateJSON<ExternalDocs>(R"({"url":"%zz"})"),
            R"(url is incorrect: parse "%zz": invalid URL escape "%zz")");
  EXPECT_EQ(ValidateJSON<Tag>(R"({})"), "");
}

TEST(ValidationTest, SecuritySchemes) {
  // Types, schemes and in values are matched by exact case, hence the rows with HTTP, Bearer and
  // Header. The rows with invalid flows pin down nested errors, where each level puts its own text
  // before the inner message; for authorizationCode, scopes may be empty but not absent.
  for (const Case& c : std::vector<Case>{
           {R"({"type":"HTTP"})", R"(security scheme 'type' can't be "HTTP")"},
           {R"({"type":"ApiKey"})", R"(security scheme 'type' can't be "ApiKey")"},
           {R"({"type":"http","scheme":"Bearer"})",
            R"(security scheme of type 'http' has invalid 'scheme' value "Bearer")"},
           {R"({"type":"http","scheme":"basic","bearerFormat":"JWT"})",
            R"(security scheme of type "http" can't have 'bearerFormat')"},
           {R"({"type":"http","scheme":"bearer","bearerFormat":"JWT"})", ""},
           {R"({"type":"apiKey","in":"Header","name":"k"})",
            "security scheme of type 'apiKey' should have 'in'. It can be 'query', 'header' or "
            "'cookie', not \"Header\""},
           {R"({"type":"apiKey","in":"header"})",
            "security scheme of type 'apiKey' should have 'name'"},
           {R"({"type":"openIdConnect"})",
            R"(no OIDC URL found for openIdConnect security scheme "")"},
           {R"({"type":"openIdConnect","openIdConnectUrl":"https://x","name":"n"})",
            R"(security scheme of type "openIdConnect" can't have 'name')"},
           {R"({"type":"oauth2"})", R"(security scheme of type "oauth2" should have 'flows')"},
           {R"({"type":"oauth2","flows":{"implicit":{"authorizationUrl":"https://a",)"
            R"("tokenUrl":"https://t","scopes":{}}}})",
            "security scheme 'flow' is invalid: the OAuth flow 'implicit' is invalid: field "
            "'tokenUrl' should not be set"},
           {R"({"type":"oauth2","flows":{"authorizationCode":{"authorizationUrl":"https://a",)"
            R"("tokenUrl":"https://t"}}})",
            "security scheme 'flow' is invalid: the OAuth flow 'authorizationCode' is invalid: "
            "field 'scopes' is missing"},
           {R"({"type":"oauth2","flows":{"authorizationCode":{"authorizationUrl":"https://a",)"
            R"("tokenUrl":"https://t","scopes":{}}}})",
            ""},
           {R"({"type":"oauth2","flows":{"password":{"scopes":{}}}})",
            "security scheme 'flow' is invalid: the OAuth flow 'password' is invalid: field "
            "'tokenUrl' is empty or missing"},
           {R"({"type":"http","scheme":"basic","flows":{}})",
            R"(security scheme of type "http" can't have 'flows')"},
       }) {
    EXPECT_EQ(ValidateJSON<SecurityScheme>(c.json), c.want) << c.json;
  }
  // A flow whose scopes were never set writes the member as null rather than leaving it out.
  OAuthFlow flow;
  std::string out;
  ASSERT_FALSE(flow.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"scopes":null})");
}

TEST(ValidationTest, ExamplesAndLinks) {
  // A null value counts as absent: alone it is an error, beside externalValue it is no conflict.
  // false and 0 count as present, so a test for truthiness would fail here.
  for (const Case& c : std::vector<Case>{
           {R"({"value":null,"externalValue":"u"})", ""},
           {R"({"value":null})", "no value or externalValue field"},
           {R"({"value":false})", ""},
           {R"({"value":0,"externalValue":"u"})", "value and externalValue are mutually exclusive"},
       }) {
    EXPECT_EQ(ValidateJSON<Example>(c.json), c.want) << c.json;
  }
  EXPECT_EQ(ValidateJSON<Link>(R"({"operationId":"listPets","operationRef":"#/x"})"),
            R"(operationId "listPets" and operationRef "#/x" are mutually exclusive)");
  EXPECT_EQ(ValidateJSON<Link>(R"({})"), "missing operationId or operationRef on link");
  EXPECT_EQ(ValidateJSON<Discriminator>(R"({"propertyName":""})"), "");
}

TEST(ServerTest, MatchRawURL) {
  struct MatchCase {
    std::string tmpl, input;
    bool matched;
    std::vector<std::string> params;
    std::string remaining;
  };
  // remaining is what follows the template, and a complete match gives / rather than an empty
  // string. The trailing slash of /acme/api/ does not eat the slash of /pets, and /acme/apix fails
  // because the rest must begin at a path boundary. In /{file}.json the parameter ends before the
  // literal .json.
  for (const MatchCase& c : std::vector<MatchCase>{
           {"/{tenant}/api", "/acme/api/pets", true, {"acme"}, "/pets"},
           {"/acme/api/", "/acme/api/pets", true, {}, "/pets"},
           {"/acme/api", "/acme/apix", false, {}, ""},
           {"/acme/api", "/acme/api", true, {}, "/"},
           {"https://{host}/v1", "https://api.example.com/v1/x", true, {"api.example.com"}, "/x"},
           {"/{file}.json", "/report.json", true, {"report"}, "/"},
           {"/{a", "/x", false, {}, ""},
       }) {
    Server s;
    s.URL = c.tmpl;
    std::vector<std::string> params;
    std::string remaining;
    EXPECT_EQ(s.MatchRawURL(c.input, &params, &remaining), c.matched) << c.tmpl << " " << c.input;
    if (c.matched) {
      EXPECT_EQ(params, c.params) << c.tmpl;
      EXPECT_EQ(remaining, c.remaining) << c.tmpl;
    }
  }
  Servers list;
  list.push_back(reflect::Ptr<Server>::Make());
  list[0]->URL = "/v1";
  std::vector<std::string> params;
  std::string remaining;
  // The query, its slash included, is no part of remaining, and the result points at the list's
  // own element.
  EXPECT_EQ(list.MatchURL("/v1/pets?x=/y", &params, &remaining), list[0].get());
  EXPECT_EQ(remaining, "/pets");
}

TEST(ServerTest, BasePathAndParameterNames) {
  Server s;
  ASSERT_FALSE(s.UnmarshalJSON(R"({"url":"https://{host}/base/{ver}","variables":{
      "host":{"default":"h.example"},"ver":{"default":"stable"}}})"));
  std::string path;
  ASSERT_FALSE(s.BasePath(&path));
  // Scheme and host placeholder are gone, and ver is replaced by its default.
  EXPECT_EQ(path, "/base/stable");
  s.URL = "https://h.example";
  ASSERT_FALSE(s.BasePath(&path));
  EXPECT_EQ(path, "/");
  s.URL = "api";
  // A bare api has neither a scheme nor a leading slash and is refused.
  EXPECT_TRUE(s.BasePath(&path));
  // A default holding its own {name} is put in once, as Go's
  // strings.ReplaceAll does, and the walk ends.
  s.URL = "/base/{ver}/{ver}";
  s.Variables["ver"]->Default = "v{ver}";
  ASSERT_FALSE(s.BasePath(&path));
  EXPECT_EQ(path, "/base/v{ver}/v{ver}");
  s.URL = "https://{ host }/{ver}";
  std::vector<std::string> names;
  ASSERT_FALSE(s.ParameterNames(&names));
  // Blanks inside the braces are not part of the name.
  EXPECT_EQ(names, (std::vector<std::string>{"host", "ver"}));
  s.URL = "/{a";
  base::Error err = s.ParameterNames(&names);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "missing '}'");
  Tags tags;
  tags.push_back(reflect::Ptr<Tag>::Make());
  tags[0]->Name = "pets";
  EXPECT_FALSE(tags.Get("Pets"));
  EXPECT_TRUE(tags.Get("pets"));
}

}  // namespace
}  // namespace norq::openapi3
