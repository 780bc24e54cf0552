#include "kv/json_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norq::kv {
namespace {

std::string Enc(const Document& v, bool escape_html) {
  std::string out;
  base::Error err = EncodeSorted(v, escape_html, &out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Returns void because gtest's ASSERT macros leave the function with a plain return. A failed
// decode therefore ends only this helper, not the calling test.
void AppendRune(std::string* out, uint32_t r) {
  Document v;
  std::string quoted = "\"\\u";
  // Runes above the BMP never occur in the golden file's escapes except as
  // raw bytes, so a \u escape through the decoder is enough here.
  char hex[5];
  // Four digits and the terminator fill hex exactly, which is enough because GoUnquote passes at
  // most 0xffff.
  std::snprintf(hex, sizeof(hex), "%04x", r);
  ASSERT_FALSE(DecodeFirst(quoted + hex + "\"", &v));
  out->append(v.Text());
}

// Reads one Go %q literal (the golden file's quoting).
std::string GoUnquote(std::string_view q) {
  std::string out;
  // The bounds skip the opening and closing quote, which are not checked.
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    char e = q[++i];
    switch (e) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'x':
        // i stands on the 'x', so the two digits begin at i + 1. Adding 2 leaves i on the last
        // digit, and the loop's own ++i then steps past it.
        out.push_back(static_cast<char>(std::stoi(std::string(q.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
        break;
      case 'u':
        AppendRune(&out,
                   static_cast<uint32_t>(std::stoul(std::string(q.substr(i + 1, 4)), nullptr, 16)));
        i += 4;
        break;
      default:
        // Covers the escapes that stand for themselves, such as \" and \\.
        out.push_back(e);
        break;
    }
  }
  return out;
}

// Go's own decoder and encoder are the reference: the golden file holds
// what they make of each input.
TEST(JsonTree, MatchesGoGolden) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/json_golden.txt");
  ASSERT_TRUE(in.good());
  std::string line, input;
  Document v;
  int checked = 0;
  while (std::getline(in, line)) {
    // A line without a space is a bare tag: substr then takes the whole line and the value is
    // empty.
    size_t sp = line.find(' ');
    std::string tag = line.substr(0, sp);
    std::string value = sp == std::string::npos ? "" : GoUnquote(line.substr(sp + 1));
    if (tag == "in") {
      // Later lines refer to this input until the next "in" line replaces it.
      input = value;
    } else if (tag == "first-error") {
      EXPECT_EQ(DecodeFirst(input, &v).Message(), value) << input;
    } else if (tag == "html") {
      ASSERT_FALSE(DecodeFirst(input, &v)) << input;
      EXPECT_EQ(Enc(v, true), value) << input;
    } else if (tag == "nohtml") {
      // Encodes the document that an earlier "html" line left in v, so in the file "html" must
      // come before "nohtml" for the same input.
      EXPECT_EQ(Enc(v, false), value) << input;
    } else if (tag == "whole-error") {
      EXPECT_EQ(Document::Parse(input, &v).Message(), value) << input;
      EXPECT_FALSE(ValidJson(input)) << input;
    } else if (tag == "whole-ok") {
      EXPECT_FALSE(Document::Parse(input, &v)) << input;
      EXPECT_TRUE(ValidJson(input)) << input;
    }
    ++checked;
  }
  // A golden file with no lines would otherwise pass without a single comparison.
  EXPECT_GT(checked, 0);
}

TEST(JsonTree, RoundTripsCompactAndSorted) {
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
    Document v;
    base::Error err = DecodeFirst(c.in, &v);
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(Enc(v, true), c.html) << c.in;
    EXPECT_EQ(Enc(v, false), c.nohtml) << c.in;
  }
}

// The bytes are put into the Document directly, without the decoder. Each bad byte gives its own
// replacement: one for ff, then one each for e2 and 82, the start of a cut-off sequence.
TEST(JsonTree, EncodesInvalidUTF8AsReplacement) {
  EXPECT_EQ(Enc(Document::String("bad\xff\xe2\x82"), false), R"("bad\ufffd\ufffd\ufffd")");
}

// The two columns differ where the input is cut off or has a tail. For "tru" the first mode
// reports the end, while the second reports a space where 'e' was due.
TEST(JsonTree, DecodeErrors) {
  struct Case {
    const char* in;
    const char* first;  // a json.Decoder's text
    const char* whole;  // json.Unmarshal's text
  } cases[] = {
      {"", "EOF", "unexpected end of JSON input"},
      {"  ", "EOF", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected EOF", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value",
       "invalid character 'x' looking for beginning of value"},
      {"tru", "unexpected EOF", "invalid character ' ' in literal true (expecting 'e')"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')",
       "invalid character 'x' in literal true (expecting 'e')"},
      {R"({"a" 1})", "invalid character '1' after object key",
       "invalid character '1' after object key"},
      {R"({"a":1 "b"})", "invalid character '\"' after object key:value pair",
       "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element",
       "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string",
       "invalid character '1' looking for beginning of object key string"},
      {"\"a\nb\"", "invalid character '\\n' in string literal",
       "invalid character '\\n' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code",
       "invalid character 'x' in string escape code"},
      {"01", "", "invalid character '1' after top-level value"},
      {"1.", "unexpected EOF", "invalid character ' ' after decimal point in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal",
       "invalid character 'x' after decimal point in numeric literal"},
      {"-x", "invalid character 'x' in numeric literal",
       "invalid character 'x' in numeric literal"},
      {"1e+", "unexpected EOF", "invalid character ' ' in exponent of numeric literal"},
      {"{} x", "", "invalid character 'x' after top-level value"},
  };
  for (const Case& c : cases) {
    Document v;
    // An empty expected text means success: "01" yields 0 and "{} x" yields {}, with the rest left
    // unread.
    EXPECT_EQ(DecodeFirst(c.in, &v).IsNil() ? std::string() : DecodeFirst(c.in, &v).Message(),
              c.first)
        << c.in;
    EXPECT_EQ(Document::Parse(c.in, &v).Message(), c.whole) << c.in;
    EXPECT_FALSE(ValidJson(c.in)) << c.in;
  }
  EXPECT_TRUE(ValidJson(" {\"a\":[1,2]} \n"));
}

// The plain messages would give away part of the text: for "txyz" both the 'x' and, through
// "literal true", the leading 't'.
TEST(JsonTree, MaskedErrorsQuoteNoCharacter) {
  Document v;
  EXPECT_EQ(DecodeFirst("secret", &v, true).Message(),
            "invalid character looking for beginning of value");
  // Decoding stops after true, so the question mark raises no error.
  EXPECT_EQ(DecodeFirst("true?", &v, true).IsNil(), true);
  EXPECT_EQ(DecodeFirst("txyz", &v, true).Message(), "invalid character in literal");
}

}  // namespace
}  // namespace norq::kv
