/*
 * Collects the DNS and IP names of a certificate and decides whether a host matches one of them.
 * HostNamesOf copies the names into plain values, so VerifyHostname works without the certificate.
 * Addresses on both sides are brought to one 16-byte form, which makes comparing them a string
 * comparison. A host that parses as an address is decided by the address list alone; any other is
 * matched label by label or, when either side is not a valid host name, as a whole.
 */
#include "initializer/verify_hostname.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <optional>

#include "base/ascii.h"

namespace norq::initializer {
namespace {

constexpr char kIPv4Prefix[] = "\0\0\0\0\0\0\0\0\0\0\xff\xff";
// sizeof counts the closing NUL of the literal, so this is 13 - 1 = 12; strlen would stop at the
// first byte and give 0.
constexpr size_t kIPv4PrefixSize = sizeof(kIPv4Prefix) - 1;

std::string_view TrimTrailingDot(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Go's strings.Split: empty labels are kept.
std::vector<std::string_view> Labels(std::string_view s) {
  // The views point into the text behind s, which must outlive them. "a..b" gives "a", "" and "b";
  // an empty text gives one empty label.
  std::vector<std::string_view> out;
  for (;;) {
    const size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Letters, digits, "-" (not first) and "_" (common outside the web PKI)
// in every label; a pattern may start with the label "*".
bool ValidHostname(std::string_view host, bool is_pattern) {
  // Only a host may end in a dot. The pattern "*.com." keeps its dot, ends in an empty label and
  // so is not valid.
  if (!is_pattern) host = TrimTrailingDot(host);
  if (host.empty()) return false;
  const std::vector<std::string_view> labels = Labels(host);
  for (size_t i = 0; i < labels.size(); ++i) {
    const std::string_view label = labels[i];
    if (label.empty()) return false;
    if (is_pattern && i == 0 && label == "*") continue;
    for (size_t j = 0; j < label.size(); ++j) {
      const char c = label[j];
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c == '-' && j != 0) || c == '_';
      if (!ok) return false;
    }
  }
  return true;
}

// An empty text or a lone "." matches nothing, not even itself.
bool MatchExactly(std::string_view a, std::string_view b) {
  if (a.empty() || a == "." || b.empty() || b == ".") return false;
  return base::ToLowerASCII(a) == base::ToLowerASCII(b);
}

bool MatchHostnames(std::string_view pattern_in, std::string_view host_in) {
  const std::string pattern = base::ToLowerASCII(pattern_in);
  const std::string host = base::ToLowerASCII(TrimTrailingDot(host_in));
  if (pattern.empty() || host.empty()) return false;
  const std::vector<std::string_view> pattern_labels = Labels(pattern);
  const std::vector<std::string_view> host_labels = Labels(host);
  if (pattern_labels.size() != host_labels.size()) return false;
  for (size_t i = 0; i < pattern_labels.size(); ++i) {
    if (i == 0 && pattern_labels[i] == "*") continue;
    if (pattern_labels[i] != host_labels[i]) return false;
  }
  return true;
}

std::string Mapped(const unsigned char* ipv4) {
  std::string mapped(kIPv4Prefix, kIPv4PrefixSize);
  return mapped.append(reinterpret_cast<const char*>(ipv4), 4);
}

// The 16-byte form of an IP address literal, or none when text is not one.
std::optional<std::string> ParseIP(std::string_view view) {
  // inet_pton reads up to the first NUL and would otherwise accept an address followed by a NUL
  // and more text.
  if (view.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string text(view);
  unsigned char bytes[16];
  if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return Mapped(bytes);
  if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return std::nullopt;
}

}  // namespace

HostNames HostNamesOf(X509* leaf) {
  HostNames out;
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)),
      GENERAL_NAMES_free);
  // Null also covers an extension that cannot be decoded; the certificate then has no names and
  // matches no host.
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_DNS) {
      const ASN1_IA5STRING* dns = name->d.dNSName;
      // The explicit length keeps a NUL inside the name instead of cutting the name short there.
      out.DNSNames.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                ASN1_STRING_length(dns));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      const unsigned char* data = ASN1_STRING_get0_data(ip);
      // The length tells IPv4 from IPv6; an entry of any other length is dropped.
      if (ASN1_STRING_length(ip) == 4) {
        out.IPAddresses.push_back(Mapped(data));
      } else if (ASN1_STRING_length(ip) == 16) {
        out.IPAddresses.emplace_back(reinterpret_cast<const char*>(data), 16);
      }
    }
  }
  return out;
}

bool VerifyHostname(const HostNames& names, std::string_view host) {
  std::string_view candidate_ip = host;
  // Three characters are the least that leave something between the brackets. Only the address
  // attempt drops them; the name match below uses host as given.
  if (host.size() >= 3 && host.front() == '[' && host.back() == ']')
    candidate_ip = host.substr(1, host.size() - 2);
  if (std::optional<std::string> ip = ParseIP(candidate_ip)) {
    for (const std::string& candidate : names.IPAddresses) {
      if (candidate == *ip) return true;
    }
    return false;
  }
  const std::string candidate = base::ToLowerASCII(host);
  const bool valid_candidate = ValidHostname(candidate, false);
  for (const std::string& match : names.DNSNames) {
    if (valid_candidate && ValidHostname(match, true)) {
      if (MatchHostnames(match, candidate)) return true;
    } else if (MatchExactly(match, candidate)) {
      return true;
    }
  }
  return false;
}

}  // namespace norq::initializer
