/*
 * Checks that a Document keeps member order, duplicates and number text through parsing and
 * encoding, both alone and as a field of a record. In these assertions a base::Error that tests
 * false means success.
 */
#include "encoding/json/document.h"

#include <gtest/gtest.h>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/reflect.h"

namespace norq::encoding::json {
namespace {

TEST(DocumentTest, KeepsOrderDuplicatesAndNumberText) {
  // The big number is above the int64 maximum and has no exact double, so it can come back
  // unchanged just because its text is kept.
  const char* text =
      R"( {"z":1.50,"a":[true,null,"s\u0041"],"z":-0e10,"big":12345678901234567890} )";
  Document d;
  ASSERT_FALSE(Document::Parse(text, &d));
  ASSERT_EQ(d.type(), Document::Type::kObject);
  ASSERT_EQ(d.Members().size(), 4u);
  EXPECT_EQ(d.Members()[0].first, "z");
  EXPECT_EQ(d.Find("z")->Text(), "-0e10");  // the last duplicate, as decoders keep it
  EXPECT_EQ(d.Find("a")->Items()[2].Text(), "sA");
  std::string out;
  ASSERT_FALSE(d.Encode(&out));
  EXPECT_EQ(out, R"({"z":1.50,"a":[true,null,"sA"],"z":-0e10,"big":12345678901234567890})");

  // Set replaces both z members in place, so the new value shows up twice, while the unknown key
  // goes to the end.
  d.Set("z", Document::String("<x>"));
  d.Set("new", Document::Array());
  out.clear();
  ASSERT_FALSE(d.Encode(&out));
  EXPECT_EQ(
      out,
      R"({"z":"\u003cx\u003e","a":[true,null,"sA"],"z":"\u003cx\u003e","big":12345678901234567890,"new":[]})");
}

TEST(DocumentTest, ErrorsAndBadNumbers) {
  Document d;
  base::Error err = Document::Parse("[1,", &d);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unexpected end of JSON input");
  std::string out;
  err = Document::Number("1x").Encode(&out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: invalid number literal \"1x\"");
}

struct Envelope {
  std::string Kind;
  Document Payload;
};
NORQ_RECORD(Envelope, "main", (Kind, R"(json:"kind")"), (Payload, R"(json:"payload")"));

TEST(DocumentTest, PassesThroughAsARecordField) {
  const std::string in = R"({"kind":"k","payload":{"b":1,"a":{"n":1.0e2,"h":"<&>"}}})";
  Envelope e;
  ASSERT_FALSE(Unmarshal(in, &e));
  EXPECT_EQ(e.Payload.Find("a")->Find("n")->Text(), "1.0e2");
  std::string out;
  ASSERT_FALSE(Marshal(e, &out));
  EXPECT_EQ(out, R"({"kind":"k","payload":{"b":1,"a":{"n":1.0e2,"h":"\u003c\u0026\u003e"}}})");
  // Marshal clears out first, so the string can be reused. With escaping off, the payload keeps
  // its < and & as they are.
  EncodeOptions plain;
  plain.escape_html = false;
  ASSERT_FALSE(Marshal(e, &out, plain));
  EXPECT_EQ(out, R"({"kind":"k","payload":{"b":1,"a":{"n":1.0e2,"h":"<&>"}}})");

  Envelope nulled;
  ASSERT_FALSE(Unmarshal(R"({"payload":null})", &nulled));
  EXPECT_TRUE(nulled.Payload.IsNull());
}

TEST(DocumentTest, DeepNestingIsNotRecursive) {
  std::string deep(9999, '[');
  deep += std::string(9999, ']');
  Document d;
  ASSERT_FALSE(Document::Parse(deep, &d));
  const Document* at = &d;
  int depth = 0;
  while (!at->Items().empty()) {
    at = &at->Items()[0];
    ++depth;
  }
  // The innermost of the 9999 arrays is empty, so the walk takes one step less.
  EXPECT_EQ(depth, 9998);
}

}  // namespace
}  // namespace norq::encoding::json
