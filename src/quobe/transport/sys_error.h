// Error texts of system calls and address parsing in the forms Go's net
// package prints them, since peers and operators read them in log lines.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: pure
// functions.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <string>

#include "base/error.h"

namespace norq::quobe::transport {

// The system's message with a lower-case first letter, as Go's errno
// strings are ("address already in use").
std::string SysErrorText(const boost::system::error_code& ec);

// Parses a listen address (":port", "host:port", "[v6]:port"). An empty
// host listens on every local address, IPv4 and IPv6 alike.
base::Error ResolveListenAddress(const std::string& address, boost::asio::ip::tcp::endpoint* out);

}  // namespace norq::quobe::transport
