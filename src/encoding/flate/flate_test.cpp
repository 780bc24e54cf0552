#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/flate/deflater.h"
#include "encoding/flate/inflater.h"

namespace norq::encoding::flate {
namespace {

std::string InflateAll(Inflater& inf, std::string_view in) {
  std::string out;
  while (!in.empty()) {
    size_t before = in.size();
    EXPECT_FALSE(inf.Inflate(in, out, 1 << 16));
    if (in.size() == before) break;
  }
  return out;
}

// Each sync flush must make everything written before it decodable, with no
// byte of the next batch needed: that is what lets a batch of responses
// reach the peer at once.
TEST(Flate, EverySyncFlushDeliversAllWrittenSoFar) {
  Deflater def;
  Inflater inf;
  const std::string batches[] = {"first", std::string(100000, 'x'), "", "third batch"};
  for (const auto& batch : batches) {
    std::string wire;
    ASSERT_FALSE(def.Write(batch, wire));
    ASSERT_FALSE(def.Flush(wire));
    // A sync flush of new data ends with the empty stored block 00 00 ff ff;
    // with nothing new there is nothing to send.
    if (!batch.empty()) {
      ASSERT_GE(wire.size(), 4u);
      EXPECT_EQ(wire.substr(wire.size() - 4), std::string("\0\0\xff\xff", 4));
    }
    EXPECT_EQ(InflateAll(inf, wire), batch);
  }
  std::string tail;
  ASSERT_FALSE(def.Close(tail));
  EXPECT_EQ(InflateAll(inf, tail), "");
  EXPECT_TRUE(inf.Finished());
  EXPECT_TRUE(def.Write("late", tail));
}

TEST(Flate, OutputIsProducedInBoundedSteps) {
  Deflater def;
  std::string wire;
  ASSERT_FALSE(def.Write(std::string(8 << 20, '\0'), wire));
  ASSERT_FALSE(def.Close(wire));
  ASSERT_LT(wire.size(), 64u << 10);

  Inflater inf;
  std::string_view in = wire;
  size_t total = 0;
  while (!inf.Finished()) {
    std::string out;
    ASSERT_FALSE(inf.Inflate(in, out, 4096));
    ASSERT_LE(out.size(), 4096u);
    ASSERT_FALSE(out.empty());
    total += out.size();
  }
  EXPECT_EQ(total, 8u << 20);
}

// Text that compresses as answers do: words from a small vocabulary, so
// that matches reach back across any boundary between pieces.
std::string Words(size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "api_id", "\"listen_path\":", "org", "{\"paths\":{", "openapi",
      "3.0.3",  "x-vorl",           "},",  "servers",      "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) s += kWords[rng() % std::size(kWords)];
  s.resize(size);
  return s;
}

// Large writes are compressed in pieces side by side, and what goes out is
// still one stream: zlib's inflater reads every write back after its
// flush, writes before and after them go on from the right window (the
// suffix repeats the end of the large write, the prefix its start), and
// two large writes in a row follow each other.
TEST(Flate, LargeWritesInPiecesAreOneStream) {
  struct Case {
    const char* name;
    std::vector<size_t> large;
  };
  const Case cases[] = {
      {"exactly two pieces", {2 * kPieceBytes}},
      {"a byte over", {2 * kPieceBytes + 1}},
      {"many pieces, the last short", {5 * kPieceBytes + 12345}},
      {"two in a row", {3 * kPieceBytes, 2 * kPieceBytes + 7}},
      {"just below the size for pieces", {2 * kPieceBytes - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deflater def;
    Inflater inf;
    std::vector<std::string> writes;
    for (size_t i = 0; i < c.large.size(); ++i) writes.push_back(Words(c.large[i], i + 1));
    const std::string prefix = writes.front().substr(0, 5000);
    const std::string suffix = writes.back().substr(writes.back().size() - 20000);
    writes.insert(writes.begin(), prefix);
    writes.push_back(suffix);
    size_t wire_bytes = 0, text_bytes = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
      std::string wire;
      ASSERT_FALSE(def.Write(writes[i], wire));
      ASSERT_FALSE(def.Flush(wire));
      wire_bytes += wire.size();
      text_bytes += writes[i].size();
      // Not ASSERT_EQ: megabytes of text would be printed.
      ASSERT_TRUE(InflateAll(inf, wire) == writes[i]) << "write " << i << " inflates otherwise";
    }
    std::string tail;
    ASSERT_FALSE(def.Close(tail));
    EXPECT_EQ(InflateAll(inf, tail), "");
    EXPECT_TRUE(inf.Finished());
    // Still compressed as the level does, not stored.
    EXPECT_LT(wire_bytes, text_bytes / 3);
  }
}

TEST(Flate, CorruptInputIsAnError) {
  Inflater inf;
  std::string junk = "\xff\xff\xff\xff\xff";
  std::string_view in = junk;
  std::string out;
  auto err = inf.Inflate(in, out, 1024);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("flate: corrupt input"), std::string::npos) << err.Message();
}

TEST(Flate, InputAfterTheFinalBlockIsAnError) {
  Deflater def;
  std::string wire;
  ASSERT_FALSE(def.Write("abc", wire));
  ASSERT_FALSE(def.Close(wire));
  wire += "more";
  Inflater inf;
  std::string_view in = wire;
  std::string out;
  ASSERT_FALSE(inf.Inflate(in, out, 1024));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(inf.Finished());
  EXPECT_TRUE(inf.Inflate(in, out, 1024));
}

}  // namespace
}  // namespace norq::encoding::flate
