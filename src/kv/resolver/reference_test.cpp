/*
 * Pins down the reference syntax from both sides: splitting isolated references into their parts,
 * and locating them in surrounding text. The malformed cases compare full messages, as the wording
 * and quoting reach the user of a broken configuration. The later tests cover the scanners, whose
 * rules differ on purpose: token search takes any bytes up to the closing brace, while detection
 * on raw JSON stops at quotes.
 */
#include "kv/resolver/reference.h"

#include <gtest/gtest.h>

#include "kv/resolver/errors.h"

namespace norq::kv::resolver {
namespace {

// The path keeps its inner slashes, as the store ends at the first one, and the fragment keeps any
// "#" after the first.
TEST(ParseWholeValue, Splits) {
  struct Case {
    const char* text;
    const char* store;
    const char* path;
    const char* fragment;
  } cases[] = {
      {"kv://vault/secret/db#/password", "vault", "secret/db", "/password"},
      {"kv://env/DB_PASSWORD", "env", "DB_PASSWORD", ""},
      {"kv://s/p#", "s", "p", ""},
      {"kv://s/a/b#c#d", "s", "a/b", "c#d"},
  };
  for (const Case& c : cases) {
    RefKey ref;
    bool is_ref;
    ASSERT_FALSE(ParseWholeValue(c.text, &ref, &is_ref)) << c.text;
    EXPECT_TRUE(is_ref);
    EXPECT_EQ(ref.store, c.store) << c.text;
    EXPECT_EQ(ref.path, c.path) << c.text;
    EXPECT_EQ(ref.fragment, c.fragment) << c.text;
  }
}

TEST(ParseWholeValue, NotAReference) {
  for (const char* text : {"", "kv:/", "x kv://s/p", "KV://s/p", "plain"}) {
    RefKey ref;
    // Starts as true so that the check below proves the parser clears it.
    bool is_ref = true;
    EXPECT_FALSE(ParseWholeValue(text, &ref, &is_ref));
    EXPECT_FALSE(is_ref) << text;
  }
}

// Each text begins with the marker, so is_ref must be true even though parsing fails; a caller
// could otherwise take the text for a plain string.
TEST(ParseWholeValue, Malformed) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"kv://nopath", R"(malformed KV reference: missing path separator in "kv://nopath")"},
      {"kv:///p", R"(malformed KV reference: empty store name or path in "kv:///p")"},
      {"kv://s/", R"(malformed KV reference: empty store name or path in "kv://s/")"},
      {"kv://s/#f", R"(malformed KV reference: empty store name or path in "kv://s/#f")"},
  };
  for (const Case& c : cases) {
    RefKey ref;
    bool is_ref;
    base::Error err = ParseWholeValue(c.text, &ref, &is_ref);
    EXPECT_TRUE(is_ref);
    EXPECT_TRUE(base::Is(err, ErrMalformedReference)) << c.text;
    EXPECT_EQ(err.Message(), c.message);
  }
}

TEST(ParseInlineToken, SplitsAndRejects) {
  // Shared by the successful cases, so the empty fragment expected from the second parse also
  // shows that the first one's "password" is cleared.
  RefKey ref;
  ASSERT_FALSE(ParseInlineToken("$kv{vault:secret/db#password}", &ref));
  EXPECT_EQ(ref.store, "vault");
  EXPECT_EQ(ref.path, "secret/db");
  EXPECT_EQ(ref.fragment, "password");
  ASSERT_FALSE(ParseInlineToken("$kv{files:tls/key.pem}", &ref));
  EXPECT_EQ(ref.store, "files");
  EXPECT_EQ(ref.path, "tls/key.pem");
  EXPECT_EQ(ref.fragment, "");

  struct Case {
    const char* match;
    const char* message;
  } cases[] = {
      {"$kv{sp}", R"(malformed KV reference: missing store separator in "$kv{sp}")"},
      {"$kv{:p}", R"(malformed KV reference: empty store name or path in "$kv{:p}")"},
      {"$kv{s:}", R"(malformed KV reference: empty store name or path in "$kv{s:}")"},
      {"$kv{s:#f}", R"(malformed KV reference: empty store name or path in "$kv{s:#f}")"},
  };
  for (const Case& c : cases) {
    base::Error err = ParseInlineToken(c.match, &ref);
    EXPECT_TRUE(base::Is(err, ErrMalformedReference));
    EXPECT_EQ(err.Message(), c.message);
  }
}

// An offset of -1 means that each marker starts a match. "$kv{}" gives 0 although it has a closing
// brace, because the pattern wants at least one byte inside.
TEST(UnclosedInlineToken, Offsets) {
  struct Case {
    const char* text;
    long offset;
  } cases[] = {
      {"no token", -1},        {"$kv{s:p}", -1},   {"a $kv{s:p} b $kv{t:q}", -1}, {"$kv{}", 0},
      {"$kv{s:p", 0},          {"$kv{a$kv{b}", 5},  // the inner "$kv{" lies inside the first match
      {"x $kv{s:p} $kv{", 11}, {"$kv{\n}", -1},     // a token may span lines
  };
  for (const Case& c : cases) EXPECT_EQ(UnclosedInlineToken(c.text), c.offset) << c.text;
}

// The second token starts at 10: one byte of "a", eight of "$kv{s:p}" and one of "b". The empty
// "$kv{}" at the end yields no match.
TEST(FindInlineTokens, LeftmostNonOverlapping) {
  auto m = FindInlineTokens("a$kv{s:p}b$kv{t:q#f}c$kv{}");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].offset, 1u);
  EXPECT_EQ(m[0].text, "$kv{s:p}");
  EXPECT_EQ(m[1].offset, 10u);
  EXPECT_EQ(m[1].text, "$kv{t:q#f}");
  // Bytes that are no UTF-8 are still ordinary bytes of a token.
  auto raw = FindInlineTokens("$kv{s:\xff\xfe}");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].text, "$kv{s:\xff\xfe}");
}

TEST(ContainsReferences, Detection) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {
      {"kv://x/y", true},        {R"({"a":"prefix kv://x/y suffix"})", true},
      {"wordkv://host/x", true}, {R"({"kv://s/p":1})", true},
      {"$kv{s:p}", true},        {"kv://x", false},
      {"kv://x/", false},        {R"("kv://x"/y")", false},
      {"$kv{nocolon}", false},   {R"($kv{s"p:x})", false},
      {"nothing here", false},   {"$kv{a} $kv{s:p}", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContainsReferencesString(c.text), c.want) << c.text;
    EXPECT_EQ(ContainsReferences(c.text), c.want) << c.text;
  }
  // The cheap test asks only for a marker, so it accepts a token that the full detection rejects.
  EXPECT_TRUE(MightContainReferences("$kv{nocolon}"));
  EXPECT_FALSE(MightContainReferences("kv:/ $kv"));
}

}  // namespace
}  // namespace norq::kv::resolver
