// TcpConn: a Conn over an accepted or dialled TCP socket, optionally over
// TLS (OpenSSL through Asio's ssl::stream). On the server side the
// handshake runs on the first read or write, as Go's tls.Server does; a
// dialled TLS connection is handed out only after its handshake, as Go's
// tls.Dial does.
//
// Deadlines follow Go's net.Conn: they apply to pending and later
// operations, and a passed deadline fails an operation with
// ErrDeadlineExceeded while the connection stays usable.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: as Conn.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>

#include "quobe/transport/conn.h"

namespace norq::quobe::transport {

// Wraps socket, which must belong to an io_context of the scheduler. With
// tls set the connection speaks TLS as a server with that context.
std::shared_ptr<Conn> NewTcpConn(boost::asio::ip::tcp::socket socket,
                                 std::shared_ptr<boost::asio::ssl::context> tls);

// Opens the error of a handshake that failed on the peer's certificate;
// OpenSSL's reason follows.
inline constexpr char kTLSVerifyFailed[] = "tls: failed to verify certificate: ";

using TlsConnDone = std::function<void(base::Error err, std::shared_ptr<Conn> conn)>;

// The client side of TLS over a connected socket of the scheduler; call on
// the socket's I/O thread. prepare readies the session (name, verification)
// before the handshake, which must end by deadline. done runs on the same
// thread with the connection, or with the error after the socket was
// closed.
void NewTlsClientConn(boost::asio::ip::tcp::socket socket,
                      std::shared_ptr<boost::asio::ssl::context> tls,
                      const std::function<base::Error(SSL*)>& prepare, Clock::time_point deadline,
                      TlsConnDone done);

// The "ip:port" text of an endpoint, IPv6 addresses in brackets and
// IPv4-mapped IPv6 addresses in their IPv4 form, as Go prints them.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep);
std::string AddressText(const boost::asio::ip::address& addr);

}  // namespace norq::quobe::transport
