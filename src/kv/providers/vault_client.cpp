/*
 * Reads and writes logical Vault paths over HTTP. New checks the addresses and builds the client;
 * Read and Write both go through Send, which picks the server, adds the headers and turns error
 * statuses into errors. Send lets a 404 through because its meaning depends on the caller: Read
 * may take it for an absent secret, Write reports it as a failure. Time-out, TLS and retry options
 * are fixed at construction.
 */
#include "kv/providers/vault_client.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "base/env.h"
#include "base/gofmt.h"
#include "base/strconv.h"
#include "neturl/escape.h"

namespace norq::kv::providers {

namespace {

constexpr char kDefaultAddress[] = "https://127.0.0.1:8200";
constexpr char kTokenHeader[] = "X-Vault-Token";
constexpr char kNamespaceHeader[] = "X-Vault-Namespace";
constexpr char kRequestHeader[] = "X-Vault-Request";

bool HttpURL(const std::string& address) {
  return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// Vault's answer to a failed request, as its Go client prints it.
base::Error ResponseError(const std::string& method, const std::string& url,
                          const httpclient::Response& r) {
  std::string text = base::Sprintf("Error making API request.\n\nURL: %s %s\nCode: %d. Errors:\n\n",
                                   method, url, r.status);
  Document body;
  // A body that is not a JSON object adds nothing, and the error then consists of the URL and
  // status alone.
  if (!DecodeFirst(r.body, &body) && body.type() == Document::Type::kObject) {
    if (const Document* errs = body.Find("errors")) {
      // Tracks what has been printed rather than the position, so skipped entries leave no blank
      // lines: ["a", 5, "b"] gives "* a" and "* b" on adjacent lines.
      bool first = true;
      for (const Document& e : errs->Items()) {
        if (e.type() != Document::Type::kString) continue;
        if (!first) text += "\n";
        first = false;
        text += "* " + e.Text();
      }
    }
  }
  return base::New(text);
}

// Vault's own client: a failed request is tried again max_retries times,
// after pauses doubling from 50 ms up to 1 s, also when Vault answers 412
// (a standby that has not caught up yet).
httpclient::Options VaultHTTPOptions(const VaultClientConfig& cfg) {
  httpclient::Options o;
  o.timeout = cfg.timeout;
  o.tls = cfg.tls;
  // Counts the first try too: max_retries 2 gives 3 attempts. The sum is taken in 64 bits so that
  // INT_MAX + 1 cannot overflow, and a negative setting still leaves one attempt.
  o.max_attempts = static_cast<int>(std::clamp<int64_t>(int64_t(cfg.max_retries) + 1, 1, INT_MAX));
  o.first_retry_wait = base::kMillisecond * 50;
  o.max_retry_wait = base::kSecond;
  o.retry_status = [](long status) { return status >= 500 || status == 412; };
  return o;
}

}  // namespace

VaultClientConfig DefaultVaultClientConfig() {
  VaultClientConfig cfg;
  cfg.address = base::Getenv("VAULT_ADDR");
  if (cfg.address.empty()) cfg.address = kDefaultAddress;
  cfg.agent_address = base::Getenv("VAULT_AGENT_ADDR");
  cfg.tls.ca_file = base::Getenv("VAULT_CACERT");
  cfg.tls.ca_path = base::Getenv("VAULT_CAPATH");
  cfg.tls.cert_file = base::Getenv("VAULT_CLIENT_CERT");
  cfg.tls.key_file = base::Getenv("VAULT_CLIENT_KEY");
  cfg.tls.server_name = base::Getenv("VAULT_TLS_SERVER_NAME");
  bool skip = false;
  // A value that does not parse as a boolean is ignored, which leaves certificate checking on.
  if (!base::ParseBool(base::Getenv("VAULT_SKIP_VERIFY"), &skip))
    cfg.tls.insecure_skip_verify = skip;
  return cfg;
}

// http_ is built from cfg_, not from the moved-from parameter. This relies on cfg_ being declared
// before http_ in the class.
VaultClient::VaultClient(VaultClientConfig cfg)
    : cfg_(std::move(cfg)), http_(VaultHTTPOptions(cfg_)) {}

base::Error VaultClient::New(VaultClientConfig cfg, std::unique_ptr<VaultClient>* out) {
  // An empty address passes, as agent_address normally is when no agent is used.
  for (const std::string* addr : {&cfg.address, &cfg.agent_address}) {
    if (!addr->empty() && !HttpURL(*addr)) {
      return base::Errorf("address %q is no http or https URL", *addr);
    }
  }
  out->reset(new VaultClient(std::move(cfg)));
  return base::Error();
}

base::Error VaultClient::Send(const base::Context& ctx, const std::string& method,
                              const std::string& path, const std::string& body,
                              httpclient::Response* resp) const {
  std::string base = cfg_.agent_address.empty() ? cfg_.address : cfg_.agent_address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  httpclient::Request req;
  req.method = method;
  req.url = base + "/v1/" + neturl::PercentEncode(path, true);
  req.body = body;
  req.headers.emplace_back(kRequestHeader, "true");
  if (!token_.empty()) req.headers.emplace_back(kTokenHeader, token_);
  if (!namespace_.empty()) req.headers.emplace_back(kNamespaceHeader, namespace_);
  if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");

  if (base::Error err = http_.Do(ctx, req, resp)) return err;
  if (resp->status >= 400 && resp->status != 404) return ResponseError(method, req.url, *resp);
  return base::Error();
}

base::Error VaultClient::Read(const base::Context& ctx, const std::string& path,
                              std::optional<VaultSecret>* out) const {
  // Cleared first, so an error or an absent secret never leaves an earlier result in out.
  out->reset();
  httpclient::Response resp;
  if (auto err = Send(ctx, "GET", path, "", &resp)) return err;
  // An answer without content means no secret, not an error, and must not reach the decoder.
  if (resp.status == 204 || resp.body.empty()) return base::Error();
  Document body;
  if (auto err = DecodeFirst(resp.body, &body)) return err;
  if (body.type() != Document::Type::kObject) return base::Error();
  const Document* data = body.Find("data");
  bool has_data = data != nullptr && !data->IsNull();
  // A 404 still carries a secret when Vault says more than "not found": a
  // deleted version of a version 2 secret answers 404 with its metadata.
  if (resp.status == 404) {
    // A plain 404 ends as nullopt without an error. With data or at least one warning it goes on
    // to yield a secret, whose data stays at its default if only warnings came.
    const Document* warnings = body.Find("warnings");
    bool warned = warnings != nullptr && !warnings->Items().empty();
    if (!has_data && !warned) return base::Error();
  }
  VaultSecret secret;
  if (has_data) secret.data = *data;
  *out = std::move(secret);
  return base::Error();
}

base::Error VaultClient::Write(const base::Context& ctx, const std::string& path,
                               const Document& body) const {
  std::string text;
  if (auto err = EncodeSorted(body, true, &text)) return err;
  httpclient::Response resp;
  if (auto err = Send(ctx, "PUT", path, text, &resp)) return err;
  // Send passes 404 on as a success, so without this check a write to an unknown path would seem
  // to have worked.
  if (resp.status == 404) return ResponseError("PUT", path, resp);
  return base::Error();
}

}  // namespace norq::kv::providers
