#include "quobe/client/client_tls_config.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

namespace norq::quobe::client {

namespace {

std::string OpenSSLError(const std::string& what) {
  std::string text = "tls: " + what;
  for (unsigned long code = ERR_get_error(); code != 0; code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  return text;
}

bool IsIP(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::pair<std::shared_ptr<SSL_CTX>, base::Error> ClientTLSContext(const ClientTLSConfig& config) {
  if (config.Context) return {config.Context, {}};
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) return {nullptr, base::New(OpenSSLError("cannot create context"))};
  // Go's client refuses anything older than TLS 1.2 unless told otherwise.
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
    return {nullptr, base::New(OpenSSLError("cannot load system roots"))};
  }
  return {std::move(ctx), {}};
}

base::Error PrepareClientSSL(SSL* ssl, const ClientTLSConfig& config, const std::string& host) {
  std::string name = config.ServerName.empty() ? host : config.ServerName;
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  // A fully qualified name's final dot is no part of the certificate's
  // names nor of the SNI.
  if (!name.empty() && name.back() == '.') name.pop_back();
  const bool ip = IsIP(name);
  if (!name.empty() && !ip && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1)
    return base::New(OpenSSLError("cannot set server name"));
  if (config.InsecureSkipVerify) {
    SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
    return {};
  }
  if (name.empty()) return base::New(kTLSNoServerName);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Go matches names against the subject alternative names only, and a
  // wildcard only as a whole leftmost label.
  X509_VERIFY_PARAM_set_hostflags(
      param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int set = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
               : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  if (set != 1) return base::New(OpenSSLError("cannot set name to verify"));
  SSL_set_verify(ssl, SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(SSL_get_SSL_CTX(ssl)));
  return {};
}

}  // namespace norq::quobe::client
