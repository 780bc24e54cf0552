#include "quobe/transport/gob_codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norq::quobe::transport {
namespace {

std::string ReadFixture(const char* name) {
  std::ifstream f(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Feeds the stream in pieces of step bytes and collects the requests.
std::vector<wireRequest> DecodeAll(const std::string& stream, std::size_t step) {
  GobCodec codec;
  auto decoder = codec.NewRequestDecoder();
  std::vector<wireRequest> got;
  std::size_t pos = 0;
  std::string_view pending;
  std::string fed;
  for (;;) {
    wireRequest req;
    bool complete = false;
    base::Error err = decoder->Decode(pending, req, complete);
    EXPECT_FALSE(err) << err.Message();
    if (err) break;
    if (complete) {
      got.push_back(std::move(req));
      continue;
    }
    if (pos >= stream.size()) break;
    fed = stream.substr(pos, step);
    pos += fed.size();
    pending = fed;
  }
  return got;
}

TEST(GobCodec, DecodesGoRequestStreamInAnyPieces) {
  const std::string stream = ReadFixture("requests.gob");
  ASSERT_FALSE(stream.empty());
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(step);
    std::vector<wireRequest> got = DecodeAll(stream, step);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].ID, 1u);
    const dispatcherRequest* ping = AsDispatcherRequest(got[0].Request);
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->Name, ".Ping");
    EXPECT_TRUE(ping->Request.IsNil());

    EXPECT_EQ(got[1].ID, 0u);
    const dispatcherRequest* echo = AsDispatcherRequest(got[1].Request);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->Name, ".Echo");
    ASSERT_NE(echo->Request.As<std::string>(), nullptr);
    EXPECT_EQ(*echo->Request.As<std::string>(), "hi");

    EXPECT_EQ(AsDispatcherRequest(got[2].Request), nullptr);
    ASSERT_NE(got[2].Request.As<std::string>(), nullptr);
    EXPECT_EQ(*got[2].Request.As<std::string>(), "not a call");
    EXPECT_TRUE(got[3].Request.IsNil());
  }
}

// Type ids are given out process-wide on first use, here as in Go, so the
// bytes match when this is the process's first encoding of these types (or
// one that met them in the same order), as the fixture's generator arranges.
TEST(GobCodec, EncodesResponsesAsGoDoes) {
  GobCodec codec;
  auto encoder = codec.NewResponseEncoder();
  std::string out;
  auto pong = reflect::Ptr<dispatcherResponse>::Make();
  pong->Response = Value::Of(std::string("pong"));
  auto refused = reflect::Ptr<dispatcherResponse>::Make();
  refused->Error = "quobe.Dispatcher: unknown method [.Nope]";
  ASSERT_FALSE(encoder->Encode(wireResponse{1, Value::Of(pong), ""}, out));
  ASSERT_FALSE(encoder->Encode(wireResponse{2, Value(), "Panic occured: boom"}, out));
  ASSERT_FALSE(encoder->Encode(wireResponse{3, Value::Of(refused), ""}, out));
  EXPECT_EQ(out, ReadFixture("responses.gob"));
}

TEST(GobCodec, UnregisteredTypeNameIsAnError) {
  // A request whose interface value names a type this side never
  // registered: the stream is unusable from there on.
  std::string stream = ReadFixture("requests.gob");
  auto at = stream.find("*quobe.dispatcherRequest");
  ASSERT_NE(at, std::string::npos);
  stream[at + 1] = 'Q';
  GobCodec codec;
  auto decoder = codec.NewRequestDecoder();
  std::string_view in(stream);
  wireRequest req;
  bool complete = false;
  base::Error err = decoder->Decode(in, req, complete);
  EXPECT_TRUE(err);
  EXPECT_FALSE(complete);
}

}  // namespace
}  // namespace norq::quobe::transport
