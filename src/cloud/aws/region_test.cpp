/*
 * Tests which region names pass, and that a client whose host would be built from a bad one fails
 * before it does any work. The refusal comes ahead of the credentials fetch, so a counting
 * provider is enough to observe it and no server is needed.
 */
#include "cloud/aws/region.h"

#include <gtest/gtest.h>

#include <atomic>

#include "cloud/aws/json_protocol.h"

namespace norq::cloud::aws {
namespace {

TEST(ValidRegion, LettersDigitsAndHyphensOnly) {
  for (const char* ok : {"eu-west-1", "us-gov-west-1", "cn-north-1", "local", "A-1"}) {
    EXPECT_TRUE(ValidRegion(ok)) << ok;
  }
  for (const char* bad : {"", "eu-west-1.example.com", "eu/west", "a:1", "a@b", "a b", "a\n", "a?x",
                          "a#x", "eu_west_1"}) {
    EXPECT_FALSE(ValidRegion(bad)) << bad;
  }
  // Both sides of the limit: 63 characters pass and 64 do not.
  EXPECT_TRUE(ValidRegion(std::string(kMaxRegionLength, 'a')));
  EXPECT_FALSE(ValidRegion(std::string(kMaxRegionLength + 1, 'a')));
}

// A client whose endpoint comes from a region that is no region's name
// sends nothing, not even a credentials fetch, and says why.
TEST(JSONClient, RegionThatIsNoRegionNameFailsEveryCallUnsent) {
  // Succeeds on every call, so a Call that got past the region check would leave a count of 1.
  class Counting final : public CredentialsProvider {
   public:
    base::Error Retrieve(const base::Context&, Credentials* out) override {
      ++calls;
      *out = {"AKID", "secret", "", "test", false, {}};
      return {};
    }
    std::atomic<int> calls{0};
  };
  auto creds = std::make_shared<Counting>();
  JSONClient c({"Kinesis", "kinesis", "Kinesis_20131202"}, "127.0.0.1:9/x?", "", creds,
               httpclient::Client());
  std::string answer;
  base::Error err = c.Call(base::Background(), "PutRecords", "{}", &answer);
  EXPECT_NE(err.Message().find("PutRecords"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("invalid AWS region \"127.0.0.1:9/x?\""), std::string::npos)
      << err.Message();
  EXPECT_EQ(creds->calls.load(), 0);
}

}  // namespace
}  // namespace norq::cloud::aws
