/*
 * Reads, writes and lists keys in Consul's KV store over HTTP. ConsulClient::New checks the
 * settings before it builds a client, and Get, Put and List all send their requests through Send,
 * which adds the address, query and credentials. Replies to reads are decoded from a JSON array of
 * pairs whose values are base64. A missing key is not an error: Get leaves its output unset and
 * List returns an empty map.
 */
#include "kv/providers/consul_client.h"

#include <cstdlib>
#include <fstream>

#include "base/env.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "kv/json_tree.h"
#include "neturl/escape.h"

namespace norq::kv::providers {

namespace {

constexpr char kConsulTokenHeader[] = "X-Consul-Token";

// A scheme written into the address wins over the configured one, as the
// Consul tools read it.
void SplitScheme(ConsulClientConfig* cfg) {
  for (const char* scheme : {"http", "https"}) {
    std::string prefix = std::string(scheme) + "://";
    if (cfg->address.rfind(prefix, 0) == 0) {
      cfg->scheme = scheme;
      cfg->address = cfg->address.substr(prefix.size());
    }
  }
}

int Base64Digit(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding, the form Consul gives values in.
base::Error DecodeBase64(std::string_view in, std::string* out) {
  out->clear();
  uint32_t acc = 0;
  int bits = 0;
  size_t i = 0;
  for (; i < in.size() && in[i] != '='; ++i) {
    int d = Base64Digit(static_cast<unsigned char>(in[i]));
    if (d < 0) return base::Errorf("illegal base64 data at input byte %d", i);
    // Six bits come in per character and a byte goes out once eight are held. For "TWE=" the
    // digits 19 and 22 give 1238 with 12 bits, so 1238 >> 4 = 77, 'M', and 4 bits stay; digit 4
    // then yields 97, 'a'. Old high bits fall off the unsigned accumulator harmlessly, because
    // only the low bits are read.
    acc = (acc << 6) | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Once padding has begun, nothing but '=' may follow.
  for (; i < in.size(); ++i) {
    if (in[i] != '=') return base::Errorf("illegal base64 data at input byte %d", i);
  }
  return base::Error();
}

base::Error Unexpected(const httpclient::Response& r) {
  return base::Errorf("Unexpected response code: %d (%s)", r.status, r.body);
}

base::Error DecodePairs(const std::string& body, Document* pairs) {
  if (auto err = DecodeFirst(body, pairs)) return err;
  // Consul answers with an array even for a single key, so Get and List share this check.
  if (pairs->type() != Document::Type::kArray) {
    return base::New("json: cannot unmarshal a non-array into Go value of type api.KVPairs");
  }
  return base::Error();
}

base::Error PairValue(const Document& pair, std::string* out) {
  out->clear();
  const Document* value = pair.Find("Value");
  // Consul sends null for a key stored without data; that reads as an empty value, not as an
  // error.
  if (value == nullptr || value->type() != Document::Type::kString) return base::Error();
  return DecodeBase64(value->Text(), out);
}

bool Readable(const std::string& path) { return std::ifstream(path).good(); }

// One attempt, bounded by the caller's context alone.
httpclient::Options ConsulHTTPOptions(const ConsulClientConfig& cfg) {
  httpclient::Options o;
  o.timeout = base::Duration();
  o.max_attempts = 1;
  o.tls = cfg.tls;
  return o;
}

}  // namespace

ConsulClientConfig DefaultConsulClientConfig() {
  ConsulClientConfig cfg;
  if (std::string addr = base::Getenv("CONSUL_HTTP_ADDR"); !addr.empty()) cfg.address = addr;
  SplitScheme(&cfg);
  cfg.token = base::Getenv("CONSUL_HTTP_TOKEN");
  bool ssl = false;
  if (!base::ParseBool(base::Getenv("CONSUL_HTTP_SSL"), &ssl) && ssl) cfg.scheme = "https";
  return cfg;
}

ConsulClient::ConsulClient(ConsulClientConfig cfg)
    : cfg_(std::move(cfg)), http_(ConsulHTTPOptions(cfg_)) {}

base::Error ConsulClient::New(ConsulClientConfig cfg, std::unique_ptr<ConsulClient>* out) {
  // Configs that were not made by DefaultConsulClientConfig may still carry a scheme in the
  // address. Splitting one that is already split changes nothing.
  SplitScheme(&cfg);
  if (cfg.scheme != "http" && cfg.scheme != "https") {
    return base::Errorf("unknown protocol scheme: %s", cfg.scheme);
  }
  // The entries refer to strings inside cfg, so cfg may be moved only after the loop. Unreadable
  // files are reported here, at setup, and out stays untouched.
  const struct {
    const std::string& path;
    const char* what;
  } files[] = {{cfg.tls.ca_file, "CA File"},
               {cfg.tls.cert_file, "client certificate"},
               {cfg.tls.key_file, "client key"}};
  for (const auto& f : files) {
    if (!f.path.empty() && !Readable(f.path))
      return base::Errorf("Error loading %s: %q", f.what, f.path);
  }
  out->reset(new ConsulClient(std::move(cfg)));
  return base::Error();
}

base::Error ConsulClient::Send(const base::Context& ctx, const std::string& method,
                               const std::string& key, const std::string& extra_query,
                               const std::string& body, httpclient::Response* resp) const {
  std::string_view k = key;
  // The URL path below already ends in a slash, so "/app/db" is sent as "app/db". Only one leading
  // slash is removed.
  if (!k.empty() && k.front() == '/') k.remove_prefix(1);
  std::string query;
  // The first parameter gets "?" and later ones "&": datacenter "east", a wait of 5 seconds and a
  // listing give "?dc=east&wait=5000ms&recurse=".
  auto add = [&query](const std::string& param) { query += (query.empty() ? "?" : "&") + param; };
  if (!cfg_.datacenter.empty()) add("dc=" + neturl::PercentEncode(cfg_.datacenter));
  if (cfg_.wait_time > base::Duration())
    add(base::Sprintf("wait=%dms", cfg_.wait_time.Milliseconds()));
  // Added as it stands, so the caller must pass it already encoded.
  if (!extra_query.empty()) add(extra_query);
  httpclient::Request req;
  req.method = method;
  req.url = cfg_.scheme + "://" + cfg_.address + "/v1/kv/" + neturl::PercentEncode(k, true) + query;
  req.body = body;
  if (!cfg_.token.empty()) req.headers.emplace_back(kConsulTokenHeader, cfg_.token);
  if (cfg_.basic_auth) req.basic_auth = httpclient::BasicAuth{cfg_.username, cfg_.password};
  return http_.Do(ctx, req, resp);
}

base::Error ConsulClient::Get(const base::Context& ctx, const std::string& key,
                              std::optional<std::string>* out) const {
  out->reset();
  httpclient::Response resp;
  if (auto err = Send(ctx, "GET", key, "", "", &resp)) return err;
  // Success with out unset tells the caller that the key does not exist, whereas a key with an
  // empty value sets out to "".
  if (resp.status == 404) return base::Error();
  if (resp.status != 200) return Unexpected(resp);
  Document pairs;
  if (auto err = DecodePairs(resp.body, &pairs)) return err;
  if (pairs.Items().empty()) return base::Error();
  std::string value;
  if (auto err = PairValue(pairs.Items().front(), &value)) return err;
  *out = std::move(value);
  return base::Error();
}

base::Error ConsulClient::Put(const base::Context& ctx, const std::string& key,
                              const std::string& value) const {
  httpclient::Response resp;
  if (auto err = Send(ctx, "PUT", key, "", value, &resp)) return err;
  if (resp.status != 200) return Unexpected(resp);
  return base::Error();
}

base::Error ConsulClient::List(const base::Context& ctx, const std::string& prefix,
                               std::map<std::string, std::string>* out) const {
  out->clear();
  httpclient::Response resp;
  // The recurse parameter makes Consul return every pair under the prefix.
  if (auto err = Send(ctx, "GET", prefix, "recurse=", "", &resp)) return err;
  if (resp.status == 404) return base::Error();
  if (resp.status != 200) return Unexpected(resp);
  Document pairs;
  if (auto err = DecodePairs(resp.body, &pairs)) return err;
  for (const Document& pair : pairs.Items()) {
    const Document* key = pair.Find("Key");
    // Pairs without a text key are skipped, but a value that fails to decode ends the listing, and
    // out then keeps the pairs stored before it.
    if (key == nullptr || key->type() != Document::Type::kString) continue;
    std::string value;
    if (auto err = PairValue(pair, &value)) return err;
    (*out)[key->Text()] = std::move(value);
  }
  return base::Error();
}

}  // namespace norq::kv::providers
