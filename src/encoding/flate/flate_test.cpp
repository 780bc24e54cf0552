#include <gtest/gtest.h>

#include <string>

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
