/*
 * Builds one Upstream value by filling local records from the innermost outwards, each wrapped
 * with make once it is complete. Several record types appear twice, once nearly full and once
 * sparse, so that both set and unset members are covered. The function keeps no state, and each
 * call builds the whole value again.
 */
#include "gateway/apidef/oas/testing_full_upstream.h"

#include <cstdint>

namespace norq::gateway::apidef::oas::testing {

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kS = 1000 * kMs;

// Takes the record by value, so what is stored is the state at the time of the call. Changing the
// local record after make has no effect on the upstream.
template <class T>
reflect::Ptr<T> make(T v) {
  return reflect::Ptr<T>::Make(std::move(v));
}

}  // namespace

Upstream FullUpstream() {
  Upstream u;
  u.URL = "https://users.internal:8443/v1";

  ServiceDiscovery sd;
  sd.Enabled = true;
  sd.QueryEndpoint = "http://consul.local/v1/catalog/service/users";
  sd.DataPath = "Address";
  sd.UseNestedQuery = true;
  sd.ParentDataPath = "Node";
  sd.PortDataPath = "Port";
  sd.UseTargetList = true;
  sd.CacheTimeout = 15;
  sd.Cache = make(ServiceDiscoveryCache{true, 60});
  sd.TargetPath = "/api";
  sd.EndpointReturnsList = true;
  u.ServiceDiscovery = make(sd);

  UptimeTests ut;
  ut.Enabled = true;
  // Sets only the query endpoint, in contrast to the full service discovery above. Its <, > and &
  // exercise string escaping inside a URL.
  ServiceDiscovery utsd;
  utsd.QueryEndpoint = "http://sd/<q>&x";
  ut.ServiceDiscovery = make(utsd);
  UptimeTest t1;
  t1.CheckURL = "tcp://users.internal:8443";
  t1.Timeout = ReadableDuration(1500 * kMs);
  t1.Method = "GET";
  t1.Headers = {{"X-B", "2"}, {"X-A", "1"}};
  t1.Body = "ping";
  // Commands are added in the order of the exchange, first the text to send and then the reply to
  // expect, so these two calls should not be swapped.
  t1.AddCommand("send", "PING");
  t1.AddCommand("expect", "PONG");
  t1.EnableProxyProtocol = true;
  // A sparse test with only a URL and a method, which leaves the timeout, headers, body and
  // commands at their defaults.
  UptimeTest t2;
  t2.CheckURL = "https://users.internal/health";
  t2.Method = "HEAD";
  ut.Tests = {t1, t2};
  ut.HostDownRetestPeriod = ReadableDuration(10 * kS);
  // 90 * 60 * 1000000000 is 5400000000000, or 90 minutes. The retest period above is 10 seconds,
  // so the two cannot be confused.
  ut.LogRetentionPeriod = ReadableDuration(90 * 60 * kS);
  u.UptimeTests = make(ut);

  u.MutualTLS = make(MutualTLS{true, {{"a.example", "cert-a"}, {"b.example", "cert-b"}}});
  CertificatePinning pinning;
  pinning.Enabled = true;
  pinning.DomainToPublicKeysMapping = {{"a.example", {"k1", "k2"}}};
  u.CertificatePinning = make(pinning);
  u.RateLimit = make(RateLimit{true, 100, ReadableDuration(60 * kS)});

  UpstreamAuth auth;
  auth.Enabled = true;
  UpstreamBasicAuth basic;
  basic.Enabled = true;
  basic.Header = make(AuthSource{true, "Authorization"});
  basic.Username = "svc";
  basic.Password = "s3cret";
  auth.BasicAuth = make(basic);
  UpstreamOAuth oauth;
  oauth.Enabled = true;
  oauth.AllowedAuthorizeTypes = {"clientCredentials", "password"};
  ClientCredentials cc;
  cc.ClientAuthData = {"cid", "csecret", "basic"};
  cc.TokenURL = "https://idp/token";
  cc.Scopes = {"read", "write"};
  cc.ExtraMetadata = {"instance_url"};
  oauth.ClientCredentials = make(cc);
  // Unlike the client credentials above, only ClientID is set in the auth data. The header is
  // enabled but has an empty name, a case the basic auth block does not cover.
  PasswordAuthentication pa;
  pa.ClientAuthData.ClientID = "pid";
  pa.Header = make(AuthSource{true, ""});
  pa.Username = "user";
  pa.Password = "pass";
  pa.TokenURL = "https://idp/token";
  pa.Scopes = {"openid"};
  oauth.PasswordAuthentication = make(pa);
  auth.OAuth = make(oauth);
  UpstreamRequestSigning rs;
  rs.Enabled = true;
  rs.SignatureHeader = "Signature";
  rs.Algorithm = "hmac-sha256";
  rs.KeyID = "key-1";
  rs.Headers = {"date", "digest"};
  rs.Secret = "shh";
  rs.CertificateID = "cert-sign";
  auth.RequestSigning = make(rs);
  u.Authentication = make(auth);

  // The weights 2, 1 and 0 are all different, and the zero shows how a target with no weight is
  // handled.
  u.LoadBalancing =
      make(LoadBalancing{true, true, {{"http://x", 2}, {"http://y", 1}, {"http://z", 0}}});
  u.PreserveHostHeader = make(PreserveHostHeader{true});
  u.PreserveTrailingSlash = make(PreserveTrailingSlash{true});
  u.TLSTransport = make(TLSTransport{true, {"TLS_AES_128_GCM_SHA256"}, "1.2", "1.3", true});
  u.Proxy = make(Proxy{true, "http://proxy:3128"});
  u.EnforceTimeout = make(GlobalEnforceTimeout{true, ReadableDuration(2500 * kMs)});
  return u;
}

}  // namespace norq::gateway::apidef::oas::testing
