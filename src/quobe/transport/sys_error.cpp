/*
 * Turns system error codes into message texts and listen addresses into endpoints, where a host
 * has to be an IP address, "localhost" or empty.
 */
#include "quobe/transport/sys_error.h"

#include <fmt/format.h>

#include <charconv>

#include "base/ascii.h"

namespace norq::quobe::transport {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string SysErrorText(const boost::system::error_code& ec) {
  std::string text = ec.message();
  if (!text.empty()) text[0] = base::ToLowerASCII(text[0]);
  return text;
}

base::Error ResolveListenAddress(const std::string& address, tcp::endpoint* out) {
  // The last colon splits off the port, so an IPv6 host keeps its own: "[::1]:9090" gives "[::1]"
  // and "9090".
  auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return base::New(
        fmt::format("listen tcp {}: address {}: missing port in address", address, address));
  }
  std::string host = address.substr(0, colon);
  std::string port_text = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first non-digit, so the end check refuses "80x"; an empty port sets
  // ec, and 70000 parses but is out of range.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    return base::New(fmt::format("listen tcp {}: address {}: unknown port", address, port_text));
  }
  if (host.empty()) {
    *out = tcp::endpoint(tcp::v6(), static_cast<uint16_t>(port));
    return {};
  }
  boost::system::error_code parse_ec;
  // make_address parses and does not resolve, so other host names end in the error below.
  auto ip = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, parse_ec);
  if (parse_ec) {
    return base::New(fmt::format("listen tcp {}: lookup {}: no such host", address, host));
  }
  *out = tcp::endpoint(ip, static_cast<uint16_t>(port));
  return {};
}

}  // namespace norq::quobe::transport
