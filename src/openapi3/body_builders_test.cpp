/*
 * Checks the chainable setters of request bodies, responses, media types and encodings, then the
 * serialization defaults of encodings and headers and how validation applies them. Many cases
 * build an object and compare its exact JSON, where keys come out sorted. Pointer comparisons show
 * where a setter stores the object it was given and where it puts a new wrapper around it. The
 * tests share no state, only small helpers that build inputs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "openapi3/media_type.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {
namespace {

// Works for any type with a MarshalJSON of this form. A failure is recorded without ending the
// test, so the caller's comparison still runs.
template <class O>
std::string JSONOf(const O& o) {
  std::string out;
  base::Error err = o.MarshalJSON(&out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Makes an unresolved reference: only the Ref text is set, and that is what the JSON shows as
// $ref.
reflect::Ptr<SchemaRef> RefTo(const std::string& ref) {
  auto r = reflect::Ptr<SchemaRef>::Make();
  r->Ref = ref;
  return r;
}

// Type holds a list of names; a list of one is written as a plain string, as in "type":"string".
reflect::Ptr<Schema> StringSchema() {
  auto s = reflect::Ptr<Schema>::Make();
  s->Type = reflect::Ptr<Types>::Make(Types{"string"});
  return s;
}

TEST(RequestBodyBuildersTest, FieldsChain) {
  RequestBody rb;
  Content content{{"text/plain", reflect::Ptr<MediaType>::Make()}};
  // Comparing addresses proves that the setters return rb itself; a returned copy would lose the
  // later links of a chain.
  RequestBody& same = rb.WithDescription("d").WithRequired(true).WithContent(content);
  EXPECT_EQ(&same, &rb);
  EXPECT_EQ(JSONOf(rb), R"({"content":{"text/plain":{}},"description":"d","required":true})");
}

TEST(RequestBodyBuildersTest, SchemaForEachMediaType) {
  auto ref = RefTo("#/components/schemas/Pet");
  RequestBody rb;
  rb.WithContent(Content{{"text/plain", reflect::Ptr<MediaType>::Make()}});
  // Setting a schema replaces the whole content map, so text/plain is gone and two entries remain.
  // Each media type gets its own MediaType object, yet both hold the same ref.
  rb.WithSchemaRef(ref, {"application/json", "application/xml"});
  ASSERT_EQ(rb.Content.size(), 2u);
  EXPECT_EQ(rb.Content["application/json"]->Schema, ref);
  EXPECT_EQ(rb.Content["application/xml"]->Schema, ref);
  EXPECT_NE(rb.Content["application/json"], rb.Content["application/xml"]);

  rb.WithSchemaRef(ref, {});
  EXPECT_EQ(JSONOf(rb), R"({"content":{"*/*":{"schema":{"$ref":"#/components/schemas/Pet"}}}})");

  auto s = StringSchema();
  // A plain schema has to be wrapped in a SchemaRef with an empty Ref. The wrappers differ, but
  // both point at s, so a later change to s would show under both media types.
  rb.WithSchema(s, {"a/b", "c/d"});
  ASSERT_EQ(rb.Content.size(), 2u);
  const auto& ab = rb.Content["a/b"]->Schema;
  const auto& cd = rb.Content["c/d"]->Schema;
  ASSERT_TRUE(ab && cd);
  EXPECT_NE(ab, cd);  // a wrapper of its own for each media type
  EXPECT_EQ(ab->Value, s);
  EXPECT_EQ(cd->Value, s);
  EXPECT_TRUE(ab->Ref.empty());

  // A null schema still creates the entry, written as an empty object.
  rb.WithSchema(nullptr, {});
  EXPECT_EQ(JSONOf(rb), R"({"content":{"*/*":{}}})");
}

TEST(RequestBodyBuildersTest, SingleMediaTypeForms) {
  auto ref = RefTo("#/r");
  auto s = StringSchema();
  struct Case {
    std::string name;
    std::function<void(RequestBody&)> build;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"json ref", [&](RequestBody& b) { b.WithJSONSchemaRef(ref); },
       R"({"content":{"application/json":{"schema":{"$ref":"#/r"}}}})"},
      {"json schema", [&](RequestBody& b) { b.WithJSONSchema(s); },
       R"({"content":{"application/json":{"schema":{"type":"string"}}}})"},
      {"json without schema", [&](RequestBody& b) { b.WithJSONSchema(nullptr); },
       R"({"content":{"application/json":{}}})"},
      {"form data ref", [&](RequestBody& b) { b.WithFormDataSchemaRef(ref); },
       R"({"content":{"multipart/form-data":{"schema":{"$ref":"#/r"}}}})"},
      {"form data schema", [&](RequestBody& b) { b.WithFormDataSchema(s); },
       R"({"content":{"multipart/form-data":{"schema":{"type":"string"}}}})"},
  };
  for (const Case& c : cases) {
    RequestBody rb;
    // Starting from two other media types shows that each form replaces the content with its
    // single entry instead of adding to it.
    rb.WithSchemaRef(ref, {"text/plain", "text/html"});
    c.build(rb);
    EXPECT_EQ(JSONOf(rb), c.want) << c.name;
  }
}

TEST(RequestBodyBuildersTest, GetMediaTypeTakesTheExactName) {
  RequestBody rb;
  // A body without content answers null.
  EXPECT_FALSE(rb.GetMediaType("application/json"));
  auto json = reflect::Ptr<MediaType>::Make();
  rb.WithContent(Content{{"application/json", json}, {"*/*", reflect::Ptr<MediaType>::Make()}});
  EXPECT_EQ(rb.GetMediaType("application/json"), json);
  EXPECT_FALSE(rb.GetMediaType("application/json; charset=utf-8"));
  EXPECT_FALSE(rb.GetMediaType("application/*"));
  EXPECT_FALSE(rb.GetMediaType("Application/JSON"));
}

TEST(ResponsesBuildersTest, NewResponses) {
  // Without options the container gets a default entry whose description is empty, which is enough
  // to pass validation.
  auto plain = NewResponses();
  EXPECT_EQ(JSONOf(*plain), R"({"default":{"description":""}})");
  EXPECT_FALSE(plain->Validate(base::Background()));

  auto ok = reflect::Ptr<Response>::Make();
  ok->WithDescription("ok");
  auto later = reflect::Ptr<Response>::Make();
  later->WithDescription("later");
  // Options apply in order. The empty name and the null response store nothing, and the second 201
  // replaces the first, leaving 200 and 201. Passing options also suppresses the automatic default
  // entry.
  auto r = NewResponses({WithName("200", ok), WithName("", ok), WithName("404", nullptr),
                         WithName("201", ok), WithName("201", later)});
  EXPECT_EQ(r->Len(), 2u);
  EXPECT_EQ(r->Value("200")->Value, ok);
  EXPECT_TRUE(r->Value("200")->Ref.empty());
  EXPECT_EQ(r->Value("201")->Value, later);
  EXPECT_FALSE(r->Default());

  // Options that store nothing leave an empty container with its entry map.
  auto none = NewResponses({WithName("", ok)});
  // An ignored option still counts as one given, so no default entry appears here either.
  EXPECT_EQ(none->Len(), 0u);
  EXPECT_TRUE(none->Raw());
  EXPECT_EQ(JSONOf(*none), "{}");
}

TEST(ResponseBuildersTest, FieldsAndJSONSchema) {
  Response r;
  EXPECT_EQ(&r.WithDescription(""), &r);
  // The empty description is written out, not omitted.
  EXPECT_EQ(JSONOf(r), R"({"description":""})");
  r.WithDescription("ok").WithContent(Content{{"text/plain", reflect::Ptr<MediaType>::Make()}});
  EXPECT_EQ(JSONOf(r), R"({"content":{"text/plain":{}},"description":"ok"})");

  auto s = StringSchema();
  // Only the content is replaced: text/plain disappears while the description stays, as the JSON
  // below shows.
  r.WithJSONSchema(s);
  ASSERT_EQ(r.Content.size(), 1u);
  EXPECT_EQ(r.Content["application/json"]->Schema->Value, s);
  r.WithJSONSchema(nullptr);
  EXPECT_EQ(JSONOf(r), R"({"content":{"application/json":{}},"description":"ok"})");
  auto ref = RefTo("#/r");
  r.WithJSONSchemaRef(ref);
  EXPECT_EQ(r.Content["application/json"]->Schema, ref);
}

TEST(MediaTypeBuildersTest, SchemaExamplesAndEncodings) {
  MediaType mt;
  auto s = StringSchema();
  EXPECT_EQ(&mt.WithSchema(s), &mt);
  EXPECT_EQ(mt.Schema->Value, s);
  EXPECT_TRUE(mt.Schema->Ref.empty());
  // Null clears the schema set before, leaving no empty wrapper behind.
  mt.WithSchema(nullptr);
  EXPECT_FALSE(mt.Schema);
  auto ref = RefTo("#/r");
  mt.WithSchemaRef(ref);
  EXPECT_EQ(mt.Schema, ref);

  mt.WithExample("a", reflect::Dynamic::Of(1.0)).WithExample("b", reflect::Dynamic::Of(true));
  // Reusing the name a overwrites 1.0, so the JSON holds a single entry for it.
  mt.WithExample("a", reflect::Dynamic::Of(std::string("again")));
  auto e = reflect::Ptr<Encoding>::Make();
  e->ContentType = "image/png";
  mt.WithEncoding("file", e);
  EXPECT_EQ(mt.Encoding["file"], e);
  EXPECT_EQ(JSONOf(mt), R"({"encoding":{"file":{"contentType":"image/png"}},)"
                        R"("examples":{"a":{"value":"again"},"b":{"value":true}},)"
                        R"("schema":{"$ref":"#/r"}})");
}

TEST(EncodingBuildersTest, Headers) {
  Encoding e;
  auto h = reflect::Ptr<Header>::Make();
  auto ref = reflect::Ptr<HeaderRef>::Make();
  ref->Ref = "#/components/headers/H";
  // WithHeader wraps the header in a new HeaderRef with an empty Ref, while WithHeaderRef stores
  // the given pointer as it is.
  EXPECT_EQ(&e.WithHeader("X-A", h).WithHeaderRef("X-B", ref), &e);
  EXPECT_EQ(e.Headers["X-A"]->Value, h);
  EXPECT_TRUE(e.Headers["X-A"]->Ref.empty());
  EXPECT_EQ(e.Headers["X-B"], ref);
}

// Maps the tables' three states to an optional flag: negative gives null, 1 gives true and
// anything else false.
reflect::Ptr<bool> Flag(int v) { return v < 0 ? nullptr : reflect::Ptr<bool>::Make(v == 1); }

TEST(SerializationMethodTest, EncodingAndHeaderDefaults) {
  struct Case {
    std::string style;
    int explode;  // -1 absent, 0 false, 1 true
    std::string encoding_style;
    bool encoding_explode;
    std::string header_style;
    bool header_explode;
  };
  // An absent style becomes form for an encoding and simple for a header. An absent explode
  // becomes true for an encoding and false for a header even when a style is given, as the
  // pipeDelimited row shows.
  for (const Case& c : std::vector<Case>{
           {"", -1, "form", true, "simple", false},
           {"", 0, "form", false, "simple", false},
           {"", 1, "form", true, "simple", true},
           {"pipeDelimited", -1, "pipeDelimited", true, "pipeDelimited", false},
           {"deepObject", 0, "deepObject", false, "deepObject", false},
       }) {
    SCOPED_TRACE(c.style + " " + std::to_string(c.explode));
    Encoding e;
    e.Style = c.style;
    e.Explode = Flag(c.explode);
    SerializationMethod got = e.SerializationMethod();
    EXPECT_EQ(got.Style, c.encoding_style);
    EXPECT_EQ(got.Explode, c.encoding_explode);
    Header h;
    h.Parameter.Style = c.style;
    h.Parameter.Explode = Flag(c.explode);
    got = h.SerializationMethod();
    EXPECT_EQ(got.Style, c.header_style);
    EXPECT_EQ(got.Explode, c.header_explode);
  }
  // A null encoding is accepted and gets the same defaults as an empty one.
  SerializationMethod absent = EncodingSerializationMethod(nullptr);
  EXPECT_EQ(absent.Style, "form");
  EXPECT_TRUE(absent.Explode);
}

// Validation judges the serialization methods above.
TEST(SerializationMethodTest, Validation) {
  struct Case {
    std::string style;
    int explode;
    // An empty string means that validation must succeed.
    std::string encoding_err, header_err;
  };
  // The differing defaults decide the outcome. deepObject without explode counts as exploded for
  // an encoding, which passes, but as not exploded for a header, which fails. For simple with
  // explode the result is reversed: the header passes and the media type is refused.
  for (const Case& c : std::vector<Case>{
           {"", -1, "", ""},
           {"deepObject", -1, "",
            "header schema is invalid: serialization method with style=\"deepObject\" and "
            "explode=false is not supported by a header parameter"},
           {"deepObject", 0,
            "serialization method with style=\"deepObject\" and explode=false is not supported "
            "by media type",
            "header schema is invalid: serialization method with style=\"deepObject\" and "
            "explode=false is not supported by a header parameter"},
           {"simple", 1,
            "serialization method with style=\"simple\" and explode=true is not supported by "
            "media type",
            ""},
           {"form", -1, "",
            "header schema is invalid: serialization method with style=\"form\" and "
            "explode=false is not supported by a header parameter"},
       }) {
    SCOPED_TRACE(c.style + " " + std::to_string(c.explode));
    Encoding e;
    e.Style = c.style;
    e.Explode = Flag(c.explode);
    base::Error err = e.Validate(base::Background());
    EXPECT_EQ(err ? err.Message() : "", c.encoding_err);
    Header h;
    h.Parameter.Style = c.style;
    h.Parameter.Explode = Flag(c.explode);
    // Each header gets the same kind of schema, so the results vary only with style and explode.
    h.Parameter.WithSchema(StringSchema());
    err = h.Validate(base::Background());
    EXPECT_EQ(err ? err.Message() : "", c.header_err);
  }
}

}  // namespace
}  // namespace norq::openapi3
