/*
 * Pins down the JSON reader and writer with tables of inputs and exact expected texts: what a
 * round trip keeps or normalises, how invalid UTF-8 comes out, and which message a malformed input
 * gives. The error table runs its inputs through DecodeFirst, DecodeWhole and ValidJson, because
 * these differ on what may follow the first value. A last test covers the mode that keeps input
 * characters out of the messages.
 */
#include "kv/json_value.h"

#include <gtest/gtest.h>

namespace norq::kv {
namespace {

TEST(JsonValue, RoundTripsCompactAndSorted) {
  struct Case {
    const char* in;
    const char* html;    // escaped as Go's Marshal does
    const char* nohtml;  // with HTML escaping off
  } cases[] = {
      {R"({ "b" : 1.50 , "a" : [ true , false , null ] })", R"({"a":[true,false,null],"b":1.50})",
       R"({"a":[true,false,null],"b":1.50})"},
      {R"({"x":"<a&b>"})", R"({"x":"\u003ca\u0026b\u003e"})", R"({"x":"<a&b>"})"},
      {R"("line\nnext\ttab\u0001\b\f\r")", R"("line\nnext\ttab\u0001\u0008\u000c\r")",
       R"("line\nnext\ttab\u0001\u0008\u000c\r")"},
      {"\"\xe2\x80\xa8\xe2\x80\xa9\"", R"("\u2028\u2029")", R"("\u2028\u2029")"},
      {"\"bad\xff\"", "\"bad\xef\xbf\xbd\"", "\"bad\xef\xbf\xbd\""},
      {R"("\ud83d\ude00 \ud800x")", "\"\xf0\x9f\x98\x80 \xef\xbf\xbdx\"",
       "\"\xf0\x9f\x98\x80 \xef\xbf\xbdx\""},
      {R"({"a":1,"a":2})", R"({"a":2})", R"({"a":2})"},
      {"-0.0e+10", "-0.0e+10", "-0.0e+10"},
      {"123456789012345678901234567890", "123456789012345678901234567890",
       "123456789012345678901234567890"},
  };
  for (const Case& c : cases) {
    JsonValue v;
    base::Error err = DecodeFirst(c.in, &v);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(EncodeJson(v, true), c.html) << c.in;
    EXPECT_EQ(EncodeJson(v, false), c.nohtml) << c.in;
  }
}

TEST(JsonValue, EncodesInvalidUTF8AsReplacement) {
  EXPECT_EQ(EncodeJson(JsonValue::String("bad\xff\xe2\x82"), false), R"("bad\ufffd\ufffd\ufffd")");
}

TEST(JsonValue, DecodeErrors) {
  struct Case {
    const char* in;
    // Empty where the start of the input is already a value: 01 ends after 0 and {} x after the
    // object, so only DecodeWhole objects to the rest.
    const char* first;  // a json.Decoder's text
    const char* whole;  // json.Unmarshal's text
  } cases[] = {
      {"", "EOF", "unexpected end of JSON input"},
      {"  ", "EOF", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected EOF", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value",
       "invalid character 'x' looking for beginning of value"},
      {"tru", "unexpected EOF", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')",
       "invalid character 'x' in literal true (expecting 'e')"},
      {R"({"a" 1})", "invalid character '1' after object key", "invalid character '1' after object key"},
      {R"({"a":1 "b"})", "invalid character '\"' after object key:value pair",
       "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string",
       "invalid character '1' looking for beginning of object key string"},
      {"\"a\nb\"", "invalid character '\\n' in string literal", "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code",
       "invalid character 'x' in string escape code"},
      {"01", "", "invalid character '1' after top-level value"},
      {"1.", "unexpected EOF", "unexpected end of JSON input"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal",
       "invalid character 'x' after decimal point in numeric literal"},
      {"-x", "invalid character 'x' in numeric literal", "invalid character 'x' in numeric literal"},
      {"1e+", "unexpected EOF", "unexpected end of JSON input"},
      {"{} x", "", "invalid character 'x' after top-level value"},
  };
  for (const Case& c : cases) {
    JsonValue v;
    // A nil error is turned into an empty text so that the table can use "" for success.
    EXPECT_EQ(DecodeFirst(c.in, &v).IsNil() ? std::string() : DecodeFirst(c.in, &v).Message(),
              c.first)
        << c.in;
    EXPECT_EQ(DecodeWhole(c.in, &v).Message(), c.whole) << c.in;
    EXPECT_FALSE(ValidJson(c.in)) << c.in;
  }
  EXPECT_TRUE(ValidJson(" {\"a\":[1,2]} \n"));
}

// With true? the value is complete before the question mark, so nothing fails. With txyz the
// message drops the name of the literal and the expected letter as well as the x.
TEST(JsonValue, MaskedErrorsQuoteNoCharacter) {
  JsonValue v;
  EXPECT_EQ(DecodeFirst("secret", &v, false).Message(),
            "invalid character looking for beginning of value");
  EXPECT_EQ(DecodeFirst("true?", &v, false).IsNil(), true);
  EXPECT_EQ(DecodeFirst("txyz", &v, false).Message(), "invalid character in literal");
}

}  // namespace
}  // namespace norq::kv
