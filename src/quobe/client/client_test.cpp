/*
 * Runs a client against an echo server, a peer scripted by hand or a dialler that refuses, and
 * checks replies, error kinds, exact messages and counters. A test sets the client's fields first,
 * then starts it, issues calls and stops it, because the connection tasks read those settings once
 * they run. Requests pass from the test thread through the client's queue to a writer thread, and
 * answers come back on a reader thread. What those threads count or log is therefore awaited with
 * bounded polls or waits before it is checked.
 */
#include "quobe/client/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "encoding/gob/encoder.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/testing_log.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::client {
namespace {

using ::testing::HasSubstr;

// A loopback server whose handler echoes strings, fails on "boom", waits
// on "slow" and counts every request it sees.
struct EchoServer {
  // The handler is in place before Start, so no request can arrive without one. The address comes
  // from the port the listener reports, so no port number is fixed here.
  EchoServer() {
    listener = server::testing::UseLoopbackGobServer(server);
    server.Handler = [this](const std::string&,
                            const transport::Value& request) -> transport::Value {
      // Counted ahead of the type check and the throws, so failing and slow requests count too.
      // Atomic because the test thread reads it while the server runs.
      seen.fetch_add(1);
      const std::string* s = request.As<std::string>();
      if (!s) throw std::runtime_error("not a string");
      if (*s == "boom") throw std::runtime_error("boom");
      // Longer than the 50 ms and 30 ms time-outs used below, so those run out before this answer
      // is sent.
      if (*s == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return transport::Value::Of("echo:" + *s);
    };
    EXPECT_FALSE(server.Start());
    addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(*listener));
  }
  // Stops the server before any member is destroyed: seen is declared after server and would go
  // first, while the handler still refers to it.
  ~EchoServer() { server.Stop(); }

  std::shared_ptr<transport::CustomListener> listener;
  server::Server server;
  std::string addr;
  std::atomic<int> seen{0};
};

// Null when err holds no ClientError, so tests assert on the pointer before they read a flag
// through it.
const ClientError* KindOf(const base::Error& err) { return base::As<ClientError>(err); }

TEST(Client, CallsAndSendsCompressedAndNot) {
  struct Case {
    const char* name;
    bool disable_compression;
    base::Duration flush_delay;
  };
  for (const Case& tc : {Case{"compressed", false, {}}, Case{"plain", true, {}},
                         Case{"compressed, delayed flush", false, 2 * base::kMillisecond}}) {
    SCOPED_TRACE(tc.name);
    EchoServer srv;
    Client c;
    c.Addr = srv.addr;
    // Both connection tasks take from one queue, so which connection carries a given request is
    // not fixed.
    c.Conns = 2;
    c.DisableCompression = tc.disable_compression;
    c.FlushDelay = tc.flush_delay;
    c.LogError = transport::NilErrorLogger;
    c.Start();
    // Two tiny messages and one long, repetitive one, which shrinks to very little in the
    // compressed cases.
    for (const std::string& word : std::vector<std::string>{"a", "bb", std::string(100000, 'x')}) {
      auto [resp, err] = c.Call(transport::Value::Of(word));
      ASSERT_FALSE(err) << err.Message();
      ASSERT_NE(resp.As<std::string>(), nullptr);
      EXPECT_EQ(*resp.As<std::string>(), "echo:" + word);
    }
    ASSERT_FALSE(c.Send(transport::Value::Of(std::string("fire"))));
    // A call after the send proves the send went out before it on one of
    // the connections; the server counts both.
    std::vector<std::shared_ptr<AsyncResult>> results;
    // All fifty are queued before the first wait, so many can be pending at once. Comparing each
    // text with its index shows that answers are matched by request number and not by order of
    // arrival.
    for (int i = 0; i < 50; ++i) {
      auto [r, err] = c.CallAsync(transport::Value::Of(std::to_string(i)));
      ASSERT_FALSE(err);
      results.push_back(r);
    }
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(results[i]->WaitUntil(transport::Clock::now() + std::chrono::seconds(5)));
      EXPECT_FALSE(results[i]->Error);
      EXPECT_EQ(*results[i]->Response.As<std::string>(), "echo:" + std::to_string(i));
    }
    // Three calls, one send and fifty asynchronous calls make 54. The send gives back no result to
    // wait on, so its arrival is polled for, up to a second.
    for (int i = 0; i < 100 && srv.seen.load() < 54; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(srv.seen.load(), 54);
    // Every call may have gone over the first connection while the second
    // was still being dialled on a loaded machine.
    for (int i = 0; i < 500 && c.Stats.Snapshot().DialCalls < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The call counter needs no poll: the reader raises it before it completes a result, so every
    // answered call is already in the snapshot.
    transport::ConnStatsSnapshot st = c.Stats.Snapshot();
    // The send wants no reply, so only the 53 calls were answered.
    EXPECT_EQ(st.RPCCalls, 53u);
    // Exactly one dial for each of the two connections; a connection that broke on the way would
    // have been dialled again and raised this.
    EXPECT_EQ(st.DialCalls, 2u);
    EXPECT_EQ(st.DialErrors, 0u);
    EXPECT_GT(st.BytesWritten, 0u);
    EXPECT_GT(st.BytesRead, 0u);
    c.Stop();
  }
}

TEST(Client, ServerErrorIsServerKind) {
  EchoServer srv;
  Client c;
  c.Addr = srv.addr;
  c.LogError = transport::NilErrorLogger;
  c.Start();
  // The handler's throw comes back as a reply with error text. That fails this call alone with the
  // server kind and leaves the connection up.
  auto [resp, err] = c.Call(transport::Value::Of(std::string("boom")));
  ASSERT_TRUE(err);
  ASSERT_NE(KindOf(err), nullptr);
  EXPECT_TRUE(KindOf(err)->Server);
  EXPECT_FALSE(KindOf(err)->Connection);
  // The server's text carries its stack after the message.
  EXPECT_THAT(err.Message(), ::testing::StartsWith("quobe.Client: [" + srv.addr +
                                                   "]. Server error: [Panic occured: boom"));
  c.Stop();
}

TEST(Client, TimeoutThenLateAnswerIsNotUnexpected) {
  EchoServer srv;
  transport::testing::LogLines log;
  Client c;
  c.Addr = srv.addr;
  c.LogError = log.Func();
  c.Start();
  // Gives up at 50 ms while the handler sleeps for 200. The request stays in the pending table, so
  // the late answer still finds its entry. The 250 ms sleep below ends near 300 ms, after that
  // answer is due.
  auto [resp, err] =
      c.CallTimeout(transport::Value::Of(std::string("slow")), 50 * base::kMillisecond);
  ASSERT_TRUE(err);
  ASSERT_NE(KindOf(err), nullptr);
  EXPECT_TRUE(KindOf(err)->Timeout);
  EXPECT_EQ(err.Message(),
            "quobe.Client: [" + srv.addr + "]. Cannot obtain response during timeout=50ms");
  // The late answer lands in the same connection; a call after it still
  // works, so the connection was not torn down.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  auto [resp2, err2] = c.Call(transport::Value::Of(std::string("x")));
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_FALSE(log.Has("Unexpected msgID"));
  // A connection torn down by the late answer would have been replaced, and the second call would
  // have needed another dial.
  EXPECT_EQ(c.Stats.Snapshot().DialCalls, 1u);
  c.Stop();
}

TEST(Client, FullQueueOverflowsAndUnreachableServerIsRedialled) {
  transport::testing::LogLines log;
  Client c;
  c.Addr = "unreachable:1";
  c.PendingRequests = 1;
  c.LogError = log.Func();
  std::atomic<int> dials{0};
  // With every dial refused no writer ever runs, so nothing leaves the queue. The first request
  // fills its single place and the second must overflow.
  c.Dial = [&dials](const std::string&) {
    dials.fetch_add(1);
    return DialResult{nullptr, base::New("refused")};
  };
  c.Start();
  auto [first, err1] = c.CallAsync(transport::Value::Of(std::string("a")));
  ASSERT_FALSE(err1);
  auto [second, err2] = c.CallAsync(transport::Value::Of(std::string("b")));
  ASSERT_TRUE(err2);
  ASSERT_NE(KindOf(err2), nullptr);
  EXPECT_TRUE(KindOf(err2)->Overflow);
  EXPECT_EQ(err2.Message(),
            "quobe.Client: [unreachable:1]. Requests' queue with size=1 is overflown. Try "
            "increasing Client.PendingRequests value");
  // The slot logs a failed dial before it counts it, so once DialErrors is above zero the log line
  // is there to be checked.
  for (int i = 0; i < 300 && c.Stats.DialErrors.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log.Has("quobe.Client: [unreachable:1]. Cannot establish rpc connection: [refused]"));
  c.Stop();
  // Stop cuts the pause between dials short and leaves the unsent request
  // to its caller's time-out.
  EXPECT_FALSE(first->Done());
  // Stop normally comes during the one-second pause after a refusal, when no dial is between the
  // stub's count and the slot's.
  EXPECT_EQ(c.Stats.Snapshot().DialCalls, static_cast<uint64_t>(dials.load()));
}

// A peer that answers the first request with a number the client never
// used.
TEST(Client, UnexpectedIdFailsPendingAsConnectionError) {
  transport::CustomListener listener;
  ASSERT_FALSE(listener.Init("127.0.0.1:0"));
  std::string addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(listener));
  auto accepted = transport::testing::AcceptAsync(listener);
  transport::testing::LogLines log;
  Client c;
  c.Addr = addr;
  // Keeps the stream plain gob, so the test can write its answer without a compressor.
  c.DisableCompression = true;
  c.LogError = log.Func();
  c.Start();
  auto [r, err] = c.CallAsync(transport::Value::Of(std::string("a")));
  ASSERT_FALSE(err);
  transport::testing::Accepted a = accepted.get();
  ASSERT_FALSE(a.err);
  // Reads just the handshake byte, 1 for compressed and 0 for plain, and leaves the request for
  // the next read. The expected string is built with a length because a "\0" literal would convert
  // to an empty one.
  transport::testing::ReadResult hs = transport::testing::ReadBytes(a.conn, 1);
  ASSERT_EQ(hs.data, std::string(1, '\0'));
  // The answer goes out once the request is on the wire, and so among the
  // connection's pending ones: a request still queued when its connection
  // breaks waits for the next connection instead.
  transport::testing::ReadResult req = transport::testing::ReadOnce(a.conn, 4096);
  ASSERT_FALSE(req.err);
  ASSERT_FALSE(req.data.empty());
  transport::GobCodec codec;
  encoding::gob::Encoder enc;
  std::string out;
  // Numbering starts at 1 on each connection, so the only pending request holds 1 and 99 matches
  // nothing.
  ASSERT_FALSE(
      enc.Encode(transport::wireResponse{99, transport::Value::Of(std::string("x")), ""}, out));
  auto wrote = std::make_shared<std::promise<base::Error>>();
  // The write borrows out by reference, so out must live until the callback runs; waiting on the
  // future below ensures that. The callback shares ownership of the promise.
  a.conn->Dispatch([conn = a.conn, &out, wrote] {
    conn->WriteAll(out.data(), out.size(),
                   [wrote](base::Error e, std::size_t) { wrote->set_value(e); });
  });
  ASSERT_FALSE(wrote->get_future().get());
  // The unknown number ends the session, and closing it completes the pending request with the
  // session's error, wrapped as the connection kind.
  ASSERT_TRUE(r->WaitUntil(transport::Clock::now() + std::chrono::seconds(5)));
  ASSERT_NE(KindOf(r->Error), nullptr);
  EXPECT_TRUE(KindOf(r->Error)->Connection);
  EXPECT_EQ(r->Error.Message(),
            "quobe.Client: [" + addr + "]. Unexpected msgID=[99] obtained from server");
  // The session's error is logged before pending requests are completed, so no poll is needed
  // here.
  EXPECT_TRUE(log.Has("Unexpected msgID=[99]"));
  // The slot dials again after the broken connection.
  for (int i = 0; i < 300 && c.Stats.DialCalls.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A broken connection is redialled at once, without the pause that follows a refused dial.
  EXPECT_GE(c.Stats.DialCalls.load(), 2u);
  c.Stop();
  a.conn->Close();
}

TEST(Client, BatchCollectsAnswersInOrder) {
  EchoServer srv;
  Client c;
  c.Addr = srv.addr;
  c.Conns = 2;
  c.LogError = transport::NilErrorLogger;
  c.Start();
  std::unique_ptr<Batch> b = c.NewBatch();
  // Answers may arrive in any order over two connections; each Add returns its own result, which
  // ties an answer to its request.
  auto a = b->Add(transport::Value::Of(std::string("a")));
  b->AddSkipResponse(transport::Value::Of(std::string("quiet")));
  auto boom = b->Add(transport::Value::Of(std::string("boom")));
  auto z = b->Add(transport::Value::Of(std::string("z")));
  // Succeeds although one request failed on the server: that failure is found only in the
  // request's own result.
  ASSERT_FALSE(b->Call());
  ASSERT_TRUE(a->Done() && boom->Done() && z->Done());
  EXPECT_EQ(*a->Response.As<std::string>(), "echo:a");
  EXPECT_EQ(*z->Response.As<std::string>(), "echo:z");
  ASSERT_NE(KindOf(boom->Error), nullptr);
  EXPECT_TRUE(KindOf(boom->Error)->Server);
  // A second call takes only what was added after the first.
  auto again = b->Add(transport::Value::Of(std::string("again")));
  ASSERT_FALSE(b->Call());
  EXPECT_EQ(*again->Response.As<std::string>(), "echo:again");
  c.Stop();
}

TEST(Client, BatchTimeoutFailsTheRest) {
  EchoServer srv;
  Client c;
  c.Addr = srv.addr;
  c.LogError = transport::NilErrorLogger;
  c.Start();
  std::unique_ptr<Batch> b = c.NewBatch();
  auto slow = b->Add(transport::Value::Of(std::string("slow")));
  auto later = b->Add(transport::Value::Of(std::string("later")));
  // The 30 ms run out during the handler's 200 ms sleep, and both results must then carry the very
  // error returned here.
  base::Error err = b->CallTimeout(30 * base::kMillisecond);
  ASSERT_NE(KindOf(err), nullptr);
  EXPECT_TRUE(KindOf(err)->Timeout);
  for (const auto& r : {slow, later}) {
    ASSERT_TRUE(r->Done());
    EXPECT_EQ(r->Error, err);
  }
  c.Stop();
}

TEST(Client, BatchRetriesFullQueueFiveTimes) {
  transport::testing::LogLines log;
  Client c;
  c.Addr = "nowhere:1";
  c.PendingRequests = 1;
  c.LogError = log.Func();
  c.Dial = [](const std::string&) { return DialResult{nullptr, base::New("refused")}; };
  c.Start();
  std::unique_ptr<Batch> b = c.NewBatch();
  b->Add(transport::Value::Of(std::string("a")));
  b->Add(transport::Value::Of(std::string("b")));
  // The first request takes the only place and no connection ever empties it, so the second meets
  // a full queue on each try.
  base::Error err = b->Call();
  ASSERT_NE(KindOf(err), nullptr);
  EXPECT_TRUE(KindOf(err)->Overflow);
  int overflows = 0;
  {
    // The connection task may still be logging from its own thread.
    std::lock_guard lock(log.mu);
    for (const auto& l : log.lines) overflows += l.find("is overflown") != std::string::npos;
  }
  // One first attempt and five retries, each logging its overflow.
  EXPECT_EQ(overflows, 6);
  c.Stop();
}

TEST(Client, StartTwiceAndStopUnstartedPanic) {
  Client c;
  c.Addr = "127.0.0.1:1";
  c.LogError = transport::NilErrorLogger;
  c.Dial = [](const std::string&) { return DialResult{nullptr, base::New("no")}; };
  // Neither panic spoils the client: it still starts after this one, and still stops after the
  // refused second Start.
  EXPECT_THROW(c.Stop(), transport::Panic);
  c.Start();
  EXPECT_THROW(c.Start(), transport::Panic);
  c.Stop();
}

}  // namespace
}  // namespace norq::quobe::client
