/*
 * Decides how a new connection is served by reading its first bytes. If they are the preamble
 * magic, a length byte and a client id follow, and that id becomes the client address. Otherwise
 * the bytes are put back through CustomConn and the peer's IP is used. Ids that could be mistaken
 * for an address are marked, so the two sources stay apart.
 */
#include "quobe/transport/protocol_handshake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <cstring>

#include "quobe/transport/conn_await.h"
#include "quobe/transport/custom_conn.h"

namespace norq::quobe::transport {

namespace asio = boost::asio;

namespace {

bool isIPText(std::string_view text) {
  boost::system::error_code ec;
  asio::ip::make_address(std::string(text), ec);
  return !ec;
}

// The forms of RemoteTCPIP and RemoteAddr: "1.2.3.4", "::1", "1.2.3.4:80",
// "[::1]:80".
bool looksLikePeerAddress(std::string_view id) {
  // Settles bare addresses first, since the colons in "::1" would otherwise be taken for a port
  // separator.
  if (isIPText(id)) return true;
  const size_t colon = id.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = id.substr(0, colon);
  const std::string_view port = id.substr(colon + 1);
  if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // "[::1]:80" splits at its last colon into "[::1]" and "80"; the brackets must go before the
  // host can parse.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return isIPText(host);
}

asio::awaitable<OnConnectResult> ProtocolHandshake(std::shared_ptr<Conn> conn, base::Duration idle,
                                                   IdleCloseLogger log) {
  // Closes the connection before reporting, as the OnConnectFunc contract asks of a hook that
  // fails.
  auto fail = [&conn](base::Error err) {
    conn->Close();
    return OnConnectResult{nullptr, "", std::move(err)};
  };
  auto idle_wrapped = [&]() -> std::shared_ptr<Conn> {
    // A time-out of zero or less turns idle closing off.
    if (idle.Nanoseconds() <= 0) return conn;
    return std::make_shared<IdleConn>(conn, idle, log);
  };

  if (auto err = conn->SetDeadline(Clock::now() + kPreambleTimeout)) co_return fail(err);
  char head[kPreambleMagicLen];
  IoResult r = co_await ReadSomeAwait(*conn, head, sizeof head);
  if (r.err) co_return fail(r.err);

  if (r.n == kPreambleMagicLen && std::memcmp(head, kPreambleMagic, kPreambleMagicLen) == 0) {
    // The length and id get a fresh period of their own, not what the magic left over.
    if (auto err = conn->SetDeadline(Clock::now() + kPreambleTimeout)) co_return fail(err);
    unsigned char len = 0;
    IoResult lr = co_await ReadFullAwait(*conn, reinterpret_cast<char*>(&len), 1);
    if (lr.err) co_return fail(lr.err);
    // The length is a single byte, so a client can make this buffer at most 255 bytes long.
    std::string id(len, '\0');
    IoResult ir = co_await ReadFullAwait(*conn, id.data(), id.size());
    if (ir.err) co_return fail(ir.err);
    // Without this the preamble's deadline would go on applying to the served connection.
    if (auto err = conn->SetDeadline(std::nullopt)) co_return fail(err);
    co_return OnConnectResult{idle_wrapped(), AnnouncedClientID(std::move(id)), {}};
  }

  if (auto err = conn->SetDeadline(std::nullopt)) co_return fail(err);
  std::optional<std::string> ip = conn->RemoteTCPIP();
  if (!ip) co_return fail(base::New(kErrRemoteNotTCP));
  // CustomConn goes outside the idle wrapper, so replayed bytes set no deadline and the reads
  // after them do.
  auto replaying = std::make_shared<CustomConn>(idle_wrapped(), std::string(head, r.n));
  co_return OnConnectResult{std::move(replaying), std::move(*ip), {}};
}

}  // namespace

std::string AnnouncedClientID(std::string id) {
  if (!id.empty() && (id.front() == kReservedMark || looksLikePeerAddress(id))) {
    id.insert(id.begin(), kReservedMark);
  }
  return id;
}

OnConnectFunc NewProtocolHandshake(base::Duration idle_timeout, IdleCloseLogger log) {
  return
      [idle_timeout, log](std::shared_ptr<Conn> conn, std::function<void(OnConnectResult)> done) {
        // Fetched before conn is moved into the coroutine below.
        asio::io_context& ctx = conn->Context();
        asio::co_spawn(ctx, ProtocolHandshake(std::move(conn), idle_timeout, log),
                       [done = std::move(done)](std::exception_ptr ep, OnConnectResult result) {
                         if (ep) {
                           try {
                             std::rethrow_exception(ep);
                           } catch (const std::exception& e) {
                             result.err = base::New(e.what());
                           } catch (...) {
                             result.err = base::New("preamble check failed");
                           }
                         }
                         done(std::move(result));
                       });
      };
}

}  // namespace norq::quobe::transport
