/*
 * Covers reading a run of values from one buffer, the errors for incomplete and malformed input,
 * the decoder options, and the encoder's newline and HTML handling. Most decoding goes into a
 * Dynamic.
 */
#include "encoding/json/stream.h"

#include <gtest/gtest.h>

#include <cmath>

#include "encoding/json/errors.h"
#include "reflect/reflect.h"

namespace norq::encoding::json {
namespace {

using reflect::Dynamic;

TEST(DecoderTest, ReadsConsecutiveValues) {
  // 3"x"4 has no spaces, so each value must end exactly where the next begins.
  Decoder dec(R"( {"a":1} [2] 3"x"4 null )");
  const char* want[] = {R"({"a":1})", "[2]", "3", R"("x")", "4", "null"};
  for (const char* w : want) {
    ASSERT_TRUE(dec.More());
    Dynamic v;
    ASSERT_FALSE(dec.Decode(&v)) << w;
    std::string out;
    ASSERT_FALSE(Marshal(v, &out));
    EXPECT_EQ(out, w);
  }
  EXPECT_FALSE(dec.More());
  Dynamic v;
  EXPECT_EQ(dec.Decode(&v), base::ErrEOF);
}

TEST(DecoderTest, TruncatedAndMalformedValues) {
  struct Case {
    const char* in;
    const char* err;
  };
  // The first two inputs could be completed by more bytes and report an unexpected EOF; the last
  // two contain a byte that no continuation could make valid.
  const Case cases[] = {
      {R"({"a":)", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"}", "invalid character '}' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    Decoder dec(c.in);
    Dynamic v;
    base::Error err = dec.Decode(&v);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Message(), c.err) << c.in;
  }
}

struct Strict {
  int64_t A = 0;
};
NORQ_RECORD(Strict, "main", (A, ""));

TEST(DecoderTest, Options) {
  Decoder dec(R"({"a":1,"b":2} {"n":1.50})");
  dec.DisallowUnknownFields();
  dec.UseNumber();
  Strict s;
  // The unknown field is reported, yet A was still stored, as the check on s.A shows.
  base::Error err = dec.Decode(&s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: unknown field \"b\"");
  EXPECT_EQ(s.A, 1);
  Dynamic v;
  // Succeeds although the previous call failed, because the decoder had already moved past the
  // first object.
  ASSERT_FALSE(dec.Decode(&v));
  const auto* obj = v.As<Dynamic::Object>();
  ASSERT_NE(obj, nullptr);
  // UseNumber keeps the number's text, so the trailing zero survives.
  EXPECT_EQ(*obj->find("n")->second.As<reflect::Number>(), "1.50");
}

TEST(EncoderTest, NewlineAfterEachValueAndHTMLSwitch) {
  std::string out;
  Encoder enc(&out);
  ASSERT_FALSE(enc.Encode(std::string("<a>")));
  enc.SetEscapeHTML(false);
  ASSERT_FALSE(enc.Encode(std::string("<a>")));
  EXPECT_EQ(out, "\"\\u003ca\\u003e\"\n\"<a>\"\n");
  // NaN has no JSON form, so this must fail without adding even the newline.
  base::Error err = enc.Encode(std::nan(""));
  ASSERT_TRUE(err);
  EXPECT_NE(base::As<UnsupportedValueError>(err), nullptr);
  EXPECT_EQ(out, "\"\\u003ca\\u003e\"\n\"<a>\"\n");  // nothing written on error
}

}  // namespace
}  // namespace norq::encoding::json
