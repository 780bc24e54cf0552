/*
 * Holds QuickValid to the verdict of the scanner's Validate over valid seeds, one-byte edits of
 * them, hand-picked odd documents and nesting at the limit. Almost every check goes through
 * ExpectAgrees, which treats the scanner as the reference, so the tables list documents without
 * expected results.
 */
#include "encoding/json/quick_valid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json/scanner.h"

namespace norq::encoding::json {
namespace {

// The quick check must agree with the scanner on every document: a "yes"
// where the scanner says no would let a malformed document be decoded.
void ExpectAgrees(const std::string& doc) {
  // Validate returns an error that tests true on failure, so its negation means "valid".
  bool scanner = !Validate(doc);
  EXPECT_EQ(QuickValid(doc), scanner) << "document: " << doc;
}

// Valid documents that between them reach every part of the grammar.
const std::vector<std::string> kSeeds = {
    R"({"a":[1,-2.5e+3,0,true,false,null],"b":{"c":"d\"\\\/\b\f\n\r\tx\u00e9"}})",
    R"( [ {} , [] , "" , -0.0E-1 , 10 ] )",
    R"({"k" : {"n":{"m":[[1],[2,{"z":"\uD83D\uDE00"}]]}}})",
    "\"\xc3\xa9\xff\"",
    "123",
    "0",
};

TEST(QuickValidTest, AgreesWithScannerOnEveryMutation) {
  // Punctuation, digits and letters the grammar uses, plus bytes on both sides of the control
  // limit (0x1f, space) and the ASCII limit (0x7f, 0x80).
  const std::string bytes = "{}[],:\"\\01-.eE+tfnul /a\x01\x1f\x7f\x80\t";
  for (const std::string& seed : kSeeds) {
    ExpectAgrees(seed);
    // The index also takes the value seed.size(), which covers inserting at the very end; deleting
    // and replacing need an existing byte, hence their bounds checks.
    for (size_t i = 0; i <= seed.size(); ++i) {
      ExpectAgrees(seed.substr(0, i));
      if (i < seed.size()) ExpectAgrees(seed.substr(0, i) + seed.substr(i + 1));
      for (char c : bytes) {
        std::string inserted = seed;
        inserted.insert(inserted.begin() + long(i), c);
        ExpectAgrees(inserted);
        if (i < seed.size()) {
          std::string replaced = seed;
          replaced[i] = c;
          ExpectAgrees(replaced);
        }
      }
    }
  }
}

TEST(QuickValidTest, AgreesOnOddDocuments) {
  for (const std::string doc : {"",           " ",
                                "tru",        "nul",
                                "-",          "01",
                                "1.",         "1e",
                                "1e+",        ".5",
                                "[1,]",       "{\"a\"}",
                                "{\"a\":1,}", "{,}",
                                "[1 2]",      "\"\\u12G4\"",
                                "\"\\x\"",    "\"a\nb\"",
                                "1 2",        "{} {}",
                                "[\"\\",      "\"abcdefghijklmnopqrstuvw"}) {
    ExpectAgrees(doc);
  }
}

TEST(QuickValidTest, NestingLimit) {
  for (size_t depth : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    ExpectAgrees(arrays);
    std::string mixed;
    // Even levels open an object and odd ones an array, and the closing loop walks the same
    // indices backwards so the brackets pair up: depth 3 gives {"k":[{"k":1}]}.
    for (size_t i = 0; i < depth; ++i) mixed += i % 2 == 0 ? "{\"k\":" : "[";
    mixed += "1";
    for (size_t i = depth; i-- > 0;) mixed += i % 2 == 0 ? "}" : "]";
    ExpectAgrees(mixed);
  }
  // Agreement alone would also hold if both checks refused this depth, so acceptance at exactly
  // the limit is asserted separately.
  EXPECT_TRUE(QuickValid(std::string(kMaxNestingDepth, '[') + std::string(kMaxNestingDepth, ']')));
}

}  // namespace
}  // namespace norq::encoding::json
