#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "base/io_errors.h"
#include "encoding/gob/primitives.h"
#include "encoding/json/stream.h"
#include "quobe/transport/conn_await.h"
#include "quobe/transport/testing_codec.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::transport {
namespace {

using namespace std::chrono_literals;

IoResult ReadFullOf(const std::shared_ptr<Conn>& conn, std::size_t len) {
  auto done = std::make_shared<std::promise<IoResult>>();
  auto result = done->get_future();
  auto buf = std::make_shared<std::string>(len, '\0');
  boost::asio::co_spawn(
      conn->Context(),
      [conn, buf, done]() -> boost::asio::awaitable<void> {
        done->set_value(co_await ReadFullAwait(*conn, buf->data(), buf->size()));
      },
      boost::asio::detached);
  if (result.wait_for(5s) != std::future_status::ready) return {base::New("no result in 5s"), 0};
  return result.get();
}

// The connections, the typed-value stream and the JSON decoder end their
// input with the same two errors, so a reader over several of them tells a
// clean end from a cut-off value by one comparison.
TEST(EndOfInput, EveryLayerEndsWithTheSameSentinels) {
  CustomListener l;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));

  {
    testing::TestClient client(testing::PortOf(l));
    auto accepted = testing::AcceptAsync(l).get();
    ASSERT_FALSE(accepted.err);
    client.Close();
    EXPECT_TRUE(base::Is(testing::ReadOnce(accepted.conn, 1).err, base::ErrEOF));
    accepted.conn->Close();
  }
  {
    testing::TestClient client(testing::PortOf(l));
    auto accepted = testing::AcceptAsync(l).get();
    ASSERT_FALSE(accepted.err);
    ASSERT_TRUE(client.Send("ab"));
    client.Close();
    const IoResult r = ReadFullOf(accepted.conn, 4);
    EXPECT_TRUE(base::Is(r.err, base::ErrUnexpectedEOF)) << r.err.Message();
    EXPECT_EQ(r.n, 2u);
    accepted.conn->Close();
  }

  encoding::json::Decoder blank(" \n");
  std::string text;
  EXPECT_TRUE(base::Is(blank.Decode(&text), base::ErrEOF));
  encoding::json::Decoder cut(R"("ab)");
  EXPECT_TRUE(base::Is(cut.Decode(&text), base::ErrUnexpectedEOF));

  // A value's integer where the message has no byte left.
  encoding::gob::ByteReader reader("");
  uint64_t x = 0;
  EXPECT_TRUE(base::Is(reader.ReadUint(x), base::ErrUnexpectedEOF));
}

}  // namespace
}  // namespace norq::quobe::transport
