/*
 * Runs the connection preamble hook over real loopback sockets and checks what a handler would
 * get: a client name and the unread bytes, or an error. The socket tests share one path: a
 * listener on a port the kernel picks, a client connected to it, the accepted connection, then the
 * hook run on that connection. Later reads use the connection in the hook's result, since the hook
 * may have taken bytes that it has to hand back. The time limits are built around the one-second
 * preamble time-out and have to change with it.
 */
#include "quobe/transport/protocol_handshake.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "quobe/transport/testing_codec.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::transport {
namespace {

using namespace std::chrono_literals;
using testing::AcceptAsync;
using testing::PortOf;
using testing::ReadBytes;
using testing::ReadOnce;
using testing::RunHookAsync;
using testing::TestClient;

// With want_err set, want_id and want_stream are not looked at.
struct Case {
  const char* name;
  std::vector<std::string> segments;  // sent with a pause between them
  bool close_after = false;           // the client closes after sending
  bool want_err = false;
  std::string want_id;      // "<ip>" for the peer's IP address
  std::string want_stream;  // what the served connection reads next
};

TEST(ProtocolHandshake, PreambleAndReplay) {
  // Literals break after the length byte because a hex escape swallows the hex digits that follow:
  // "\x05abcde" unbroken would be a single escape. Texts holding a zero byte get an explicit size,
  // as a plain literal would end there: "proto2\0\0" with size 8 is the magic, length 0 and one
  // zero byte left for the stream.
  const std::vector<Case> cases = {
      {"identifier",
       {"proto2\x05"
        "abcde\x01rest"},
       false,
       false,
       "abcde",
       "\x01rest"},
      {"empty identifier", {std::string("proto2\0\0", 8)}, false, false, "", std::string("\0", 1)},
      {"no preamble", {std::string("\0xyz", 4)}, false, false, "<ip>", std::string("\0xyz", 4)},
      {"partial magic is replayed", {"prot", "ABC"}, false, false, "<ip>", "protABC"},
      {"identifier split across segments",
       {"proto2\x05"
        "ab",
        "cde\x01"},
       false,
       false,
       "abcde",
       "\x01"},
      {"length byte in a later segment",
       {"proto2", std::string("\x02xy\0", 4)},
       false,
       false,
       "xy",
       std::string("\0", 1)},
      {"identifier cut short by the peer",
       {"proto2\x05"
        "ab"},
       true,
       true,
       "",
       ""},
      {"identifier in the form of an address",
       {"proto2\x09"
        "127.0.0.1\x01"},
       false,
       false,
       "~127.0.0.1",
       "\x01"},
      {"magic then end of stream", {"proto2"}, true, true, "", ""},
      {"identifier never completed",
       {"proto2\x05"
        "ab"},
       false,
       true,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CustomListener l;
    ASSERT_FALSE(l.Init("127.0.0.1:0"));
    TestClient client(PortOf(l));
    auto accepted = AcceptAsync(l).get();
    ASSERT_FALSE(accepted.err);
    auto start = std::chrono::steady_clock::now();
    auto hook = RunHookAsync(NewProtocolHandshake(base::Duration()), accepted.conn);
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      // The pause lets the earlier segment arrive as a read of its own instead of merging with
      // this one; 100 ms stays far below the one-second time-out.
      if (i > 0) std::this_thread::sleep_for(100ms);
      ASSERT_TRUE(client.Send(c.segments[i]));
    }
    if (c.close_after) client.Close();
    OnConnectResult r = hook.get();
    if (c.want_err) {
      EXPECT_TRUE(r.err);
      EXPECT_EQ(r.conn, nullptr);
      // The slowest case may use one second to open and another for the identifier, so 3 s leaves
      // slack.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
      // After Close the client's descriptor is -1, which poll ignores, so WaitClosed would run out
      // its second and return false.
      if (!c.close_after) {
        EXPECT_TRUE(client.WaitClosed(1s)) << "the hook closes the connection";
      }
      continue;
    }
    ASSERT_FALSE(r.err) << r.err.Message();
    EXPECT_EQ(r.client_addr, c.want_id == "<ip>" ? "127.0.0.1" : c.want_id);
    // Shows that bytes the hook took while looking for the magic come back in order: "prot" then
    // "ABC" must read as "protABC".
    auto next = ReadBytes(r.conn, c.want_stream.size());
    EXPECT_FALSE(next.err);
    EXPECT_EQ(next.data, c.want_stream);
    r.conn->Close();
  }
}

// The forms the server names a client without announcement by
// (RemoteTCPIP, and RemoteAddr after an empty announcement) never reach a
// handler as announced identifiers, nor does an announced identifier that
// begins with the mark the bridge keeps for keys of its own.
TEST(ProtocolHandshake, AnnouncedIdentifiersNeverTakeAnAddressIdentity) {
  const struct {
    std::string announced, seen;
  } cases[] = {
      {"gw-05", "gw-05"},
      {"", ""},
      {"127.0.0.1", "~127.0.0.1"},
      {"10.1.2.3:54321", "~10.1.2.3:54321"},
      {"::1", "~::1"},
      {"fe80::1%eth0", "~fe80::1%eth0"},
      {"[::1]:9090", "~[::1]:9090"},
      {"~group-gw", "~~group-gw"},
      {"~127.0.0.1", "~~127.0.0.1"},
      // Not what the server would name a peer by.
      {"1.2.3", "1.2.3"},
      {"host:80", "host:80"},
      {"127.0.0.1:", "127.0.0.1:"},
      {"127.0.0.1:80x", "127.0.0.1:80x"},
      {"gw~1", "gw~1"},
      {std::string(255, 'g'), std::string(255, 'g')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnnouncedClientID(c.announced), c.seen) << c.announced;
  }
}

TEST(ProtocolHandshake, SilentClientIsDroppedAfterOneSecond) {
  CustomListener l;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  TestClient client(PortOf(l));
  auto accepted = AcceptAsync(l).get();
  auto start = std::chrono::steady_clock::now();
  OnConnectResult r = RunHookAsync(NewProtocolHandshake(base::Duration()), accepted.conn).get();
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.err, ErrDeadlineExceeded);
  // The lower limit shows that the hook really waited; the upper one, that the separate second for
  // the identifier was not added for a client that sent nothing.
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 2s);
}

TEST(ProtocolHandshake, IdleTimeoutEndsTheStreamAndIsReported) {
  CustomListener l;
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  TestClient client(PortOf(l));
  auto accepted = AcceptAsync(l).get();
  std::mutex mu;
  std::vector<std::string> reported;
  // The logger may be called on another thread than the test's, so the vector is reached under the
  // lock here and below.
  auto log = [&](const std::string& remote) {
    std::lock_guard lock(mu);
    reported.push_back(remote);
  };
  auto hook = RunHookAsync(NewProtocolHandshake(base::Duration(300ms), log), accepted.conn);
  ASSERT_TRUE(client.Send("proto2\x02id"));
  OnConnectResult r = hook.get();
  ASSERT_FALSE(r.err);

  // Data that comes within the time-out is read; each read restarts it.
  for (int i = 0; i < 3; ++i) {
    // Three pauses of 150 ms make 450 ms, more than the 300 ms time-out, so the loop passes only
    // if the clock restarts in between.
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(client.Send("x"));
    auto got = ReadOnce(r.conn, 1);
    EXPECT_FALSE(got.err);
    EXPECT_EQ(got.data, "x");
  }
  auto idle = ReadOnce(r.conn, 1);
  // To the reader the idle close is an ordinary end of stream, not ErrDeadlineExceeded.
  EXPECT_EQ(idle.err, base::ErrEOF);
  std::lock_guard lock(mu);
  EXPECT_EQ(reported, std::vector<std::string>{client.LocalAddr()});
  r.conn->Close();
}

// EXPECT is used because the fatal ASSERT macros return without a value and do not compile in a
// function that returns one.
std::shared_ptr<SSL_CTX> ServerTLS() {
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  EXPECT_EQ(SSL_CTX_use_certificate_chain_file(ctx.get(), NORQ_TESTDATA_DIR "/server.crt"), 1);
  EXPECT_EQ(
      SSL_CTX_use_PrivateKey_file(ctx.get(), NORQ_TESTDATA_DIR "/server.key", SSL_FILETYPE_PEM), 1);
  return ctx;
}

TEST(ProtocolHandshake, OverTLS) {
  CustomListener l;
  l.TLSConfig = ServerTLS();
  ASSERT_FALSE(l.Init("127.0.0.1:0"));
  uint16_t port = PortOf(l);

  std::thread client([port] {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()),
                                                          SSL_CTX_free);
    TestClient tcp(port);
    // The test client's descriptor is private; make a fresh one for TLS.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    // Eleven bytes: six of magic, the length 3, "abc" and one byte left for the stream.
    std::string msg(
        "proto2\x03"
        "abc\x01",
        11);
    ASSERT_EQ(SSL_write(ssl, msg.data(), static_cast<int>(msg.size())),
              static_cast<int>(msg.size()));
    char buf[1];
    SSL_read(ssl, buf, 1);  // waits until the server closes
    SSL_free(ssl);
    ::close(fd);
  });
  // The plain connection made first by the client thread is served too and
  // fails its TLS handshake within the preamble second.
  std::vector<OnConnectResult> results;
  for (int i = 0; i < 2; ++i) {
    auto accepted = AcceptAsync(l).get();
    ASSERT_FALSE(accepted.err);
    // The first hook has to finish before the next accept, so the TLS client may sit in
    // SSL_connect for about a second until the server answers its handshake.
    results.push_back(RunHookAsync(NewProtocolHandshake(base::Duration()), accepted.conn).get());
  }
  int ok = 0;
  for (auto& r : results) {
    if (r.err) continue;
    ++ok;
    EXPECT_EQ(r.client_addr, "abc");
    auto next = ReadOnce(r.conn, 1);
    EXPECT_EQ(next.data, "\x01");
    // Releases the client thread from its SSL_read; without this the join below would not return.
    r.conn->Close();
  }
  EXPECT_EQ(ok, 1);
  client.join();
}

}  // namespace
}  // namespace norq::quobe::transport
