// TcpConn: a Conn over an accepted or dialled TCP socket, optionally the
// server side of a TLS session (OpenSSL through Asio's ssl::stream) whose
// handshake runs on the first read or write, as Go's tls.Server does.
//
// Deadlines follow Go's net.Conn: they apply to pending and later
// operations, and a passed deadline fails an operation with
// ErrDeadlineExceeded while the connection stays usable.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: as Conn.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "quobe/conn.h"

namespace norq::quobe {

// Wraps socket, which must belong to an io_context of the I/O pool. With
// tls set the connection speaks TLS as a server with that context.
std::shared_ptr<Conn> NewTcpConn(boost::asio::ip::tcp::socket socket,
                                 std::shared_ptr<boost::asio::ssl::context> tls);

// The "ip:port" text of an endpoint, IPv6 addresses in brackets and
// IPv4-mapped IPv6 addresses in their IPv4 form, as Go prints them.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep);
std::string AddressText(const boost::asio::ip::address& addr);

}  // namespace norq::quobe
