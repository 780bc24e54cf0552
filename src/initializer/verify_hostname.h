// VerifyHostname: whether a certificate's leaf is valid for a host name,
// by the rules of Go's x509 Certificate.VerifyHostname, which decide which
// certificate a Go TLS server presents for a client's server name.
//
// Those rules, kept on purpose: an IP address (optionally in brackets) is
// matched only against IP subject alternative names; any other name, ASCII
// case-insensitively, against the DNS names. A wildcard counts only as the
// whole left-most label ("*.example.com" matches exactly one label), and
// wildcard and trailing-dot handling apply only when both sides are valid
// host names; otherwise only a perfect match counts. The subject common
// name is never looked at (Go dropped that fallback).
//
// Thread-safety: HostNames is a plain value; the functions are pure.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace norq::initializer {

// The names a leaf certificate is valid for.
struct HostNames {
  std::vector<std::string> DNSNames;
  // Each address as 16 bytes; IPv4 addresses in their IPv4-mapped form.
  std::vector<std::string> IPAddresses;
};

// The subject alternative names of the certificate; none when it has no
// such extension. leaf is only read during the call.
HostNames HostNamesOf(X509* leaf);

bool VerifyHostname(const HostNames& names, std::string_view host);

}  // namespace norq::initializer
