#include "encoding/json/string_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::encoding::json {
namespace {

std::string Quoted(std::string_view s, bool html) {
  std::string out;
  AppendQuoted(out, s, html);
  return out;
}

// Bytes are checked in blocks of sixteen, eight and four where they can
// be, so each special byte is tried at every place in strings of many
// lengths.
TEST(StringCodecTest, EscapesAnywhereInARun) {
  struct Case {
    std::string in;
    std::string html;   // with HTML escaping
    std::string plain;  // without
  };
  const std::vector<Case> cases = {
      {"\"", "\\\"", "\\\""},
      {"\\", "\\\\", "\\\\"},
      {"<", "\\u003c", "<"},
      {">", "\\u003e", ">"},
      {"&", "\\u0026", "&"},
      {"=", "=", "="},
      {"?", "?", "?"},
      {std::string(1, '\0'), "\\u0000", "\\u0000"},
      {"\n", "\\n", "\\n"},
      {"\x1f", "\\u001f", "\\u001f"},
      {"\x7f", "\x7f", "\x7f"},
      {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x80\xa8", "\\u2028", "\\u2028"},
      {"\xe2\x80\xa9", "\\u2029", "\\u2029"},
      {"\xff", "\\ufffd", "\\ufffd"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    for (size_t before = 0; before < 18; ++before) {
      for (size_t after : {0, 2, 5, 11, 17}) {
        std::string pad_a(before, 'a');
        std::string pad_b(after, 'b');
        std::string in = pad_a + c.in + pad_b;
        EXPECT_EQ(Quoted(in, true), "\"" + pad_a + c.html + pad_b + "\"") << in;
        EXPECT_EQ(Quoted(in, false), "\"" + pad_a + c.plain + pad_b + "\"") << in;
      }
    }
  }
}

// Long strings are quoted in pieces; a rune (or a broken sequence) across
// a piece's end must come out as when the string is quoted in one go.
TEST(StringCodecTest, LongStringsMatchQuotingInOneGo) {
  const std::vector<std::string> middles = {
      "\xc3\xa9",     "\xe2\x82\xac",         "\xf0\x9f\x98\x80",     "\xe2\x80\xa8", "\xff",
      "\xf0\x9f\x98", "\x80\x80\x80\x80\x80", "\xf0\x80\x80\x80\x80", "<&>",
  };
  for (const std::string& middle : middles) {
    for (size_t shift = 0; shift < 8; ++shift) {
      std::string in = std::string(4096 - shift, 'x') + middle + std::string(5000, 'y') + middle;
      std::string whole(QuotedMax(in.size()), '\0');
      whole.resize(size_t(WriteQuoted(whole.data(), in, true) - whole.data()));
      EXPECT_EQ(Quoted(in, true), whole) << shift;
    }
  }
}

TEST(StringCodecTest, UnquoteRoundTrip) {
  for (const std::string& s :
       std::vector<std::string>{"", "plain", "a\"b\\c\n\x01", "\xc3\xa9\xe2\x80\xa8<>",
                                std::string(40, 'z') + "\t" + std::string(40, 'q')}) {
    std::string back;
    Unquote(Quoted(s, true), &back);
    EXPECT_EQ(back, s);
  }
}

}  // namespace
}  // namespace norq::encoding::json
