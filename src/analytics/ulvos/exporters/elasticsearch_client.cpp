/*
 * Carries the exporter's REST calls to the first configured URL that can be reached. Ping, Index,
 * Bulk and Nodes each build a request holding only a path and pass it to Do, which adds the
 * credentials, tries the URLs in order and turns a status outside 2xx into an error. Bulk goes
 * through a second HTTP client limited to one attempt. Nodes also asks Do which URL answered, and
 * combines its scheme and credentials with the addresses that the cluster lists.
 */
#include "analytics/ulvos/exporters/elasticsearch_client.h"

#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/document.h"
#include "neturl/escape.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using encoding::json::Document;

std::string Trim(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Works on a copy, so only bulk requests lose the HTTP client's own attempts; these would
// otherwise multiply the tries of the bulk processor's back-off.
httpclient::Options SingleAttempt(httpclient::Options o) {
  o.max_attempts = 1;
  return o;
}

// The scheme and credentials ("https://user:pw@") of a configured URL.
std::string SchemeAndUser(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = url.find('@', host);
  const size_t slash = url.find('/', host);
  const std::string prefix = scheme == std::string::npos ? "http://" : url.substr(0, host);
  // An "@" after the first slash belongs to the path, not to credentials.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return prefix;
  return prefix + url.substr(host, at + 1 - host);
}

}  // namespace

std::string blurESURLs(const std::string& urls) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t comma = urls.find(',', start);
    std::string u =
        urls.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t scheme = u.find("://");
    size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t at = u.find('@', host_start);
    size_t slash = u.find('/', host_start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
      // Only a colon before the "@" separates a password; the one before the port comes later.
      // Without any colon find gives npos, which is never below at.
      const bool has_password = u.find(':', host_start) < at;
      u = u.substr(0, host_start) + (has_password ? "***:***" : "***") + u.substr(at);
    }
    out += u;
    if (comma == std::string::npos) return out;
    out += ",";
    start = comma + 1;
  }
}

std::string esNodeAddress(const std::string& publishAddress) {
  std::string a = publishAddress;
  if (a.rfind("inet[", 0) == 0 && !a.empty() && a.back() == ']') a = a.substr(5, a.size() - 6);
  if (size_t slash = a.find('/'); slash != std::string::npos) a = a.substr(slash + 1);
  // The cluster names the address: it may only pick a host and a port,
  // never a path, credentials or another scheme.
  const size_t colon = a.rfind(':');
  // The last colon marks the port, so "[::1]:9200" splits correctly; an empty host or an empty
  // port is rejected.
  if (colon == std::string::npos || colon == 0 || colon + 1 == a.size()) return "";
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i];
    const bool port = i > colon;
    const bool ok =
        port ? (c >= '0' && c <= '9')
             : ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == ':' || c == '[' || c == ']');
    if (!ok) return "";
  }
  return a;
}

// The HTTP clients read options_, not the parameter, which has been moved from by then; options_
// must therefore stay declared before them.
ESClient::ESClient(ESClientOptions options)
    : options_(std::move(options)),
      http_(options_.HTTP),
      bulk_http_(SingleAttempt(options_.HTTP)) {}

base::Error ESClient::Do(const base::Context& ctx, const httpclient::Client& http,
                         httpclient::Request req, httpclient::Response* resp,
                         std::string* answered) const {
  // An API key counts only with its id and then takes precedence over basic credentials, for which
  // a user name or a password alone is enough.
  if (!options_.APIKey.empty() && !options_.APIKeyID.empty()) {
    req.headers.emplace_back(
        "Authorization",
        "ApiKey " + cloud::crypto::Base64(options_.APIKeyID + ":" + options_.APIKey));
  } else if (!options_.Username.empty() || !options_.Password.empty()) {
    req.headers.emplace_back(
        "Authorization",
        "Basic " + cloud::crypto::Base64(options_.Username + ":" + options_.Password));
  }
  base::Error last = base::New("no Elasticsearch URL");
  // Saved because req.url is overwritten with a full URL on each pass.
  const std::string path = req.url;
  for (const std::string& url : options_.URLs) {
    req.url = Trim(url) + path;
    if (base::Error err = http.Do(ctx, req, resp)) {
      // The transport's text quotes the URL, credentials and all.
      std::string text = err.Message();
      const std::string raw = Trim(url), shown = blurESURLs(raw);
      // Moving past each replacement keeps the search from scanning inserted text again.
      for (size_t at = 0; raw != shown && (at = text.find(raw, at)) != std::string::npos;) {
        text.replace(at, raw.size(), shown);
        at += shown.size();
      }
      last = base::New(text);
      continue;
    }
    // Only a transport failure moves on to the next URL; a node that answers with an error status
    // ends the search.
    if (resp->status / 100 != 2) {
      return base::Errorf("elastic: %s %s answered status %d", req.method, path,
                          int64_t(resp->status));
    }
    if (answered) *answered = url;
    return {};
  }
  return last;
}

base::Error ESClient::Ping(const base::Context& ctx) const {
  httpclient::Response resp;
  return Do(ctx, http_, {"GET", "/", {}, ""}, &resp);
}

base::Error ESClient::Index(const base::Context& ctx, const std::string& index,
                            const std::string& type, const std::string& id,
                            const std::string& doc) const {
  // With index "logs" and type "_doc", an empty id gives POST /logs/_doc and id "7" gives PUT
  // /logs/_doc/7.
  std::string path = "/" + neturl::PercentEncode(index) + "/" + neturl::PercentEncode(type);
  if (!id.empty()) path += "/" + neturl::PercentEncode(id);
  httpclient::Response resp;
  return Do(ctx, http_,
            {id.empty() ? "POST" : "PUT", path, {{"Content-Type", "application/json"}}, doc},
            &resp);
}

// Success means only a 2xx status: single items may still be refused, which the caller reads from
// *answer. On failure *answer is left untouched.
base::Error ESClient::Bulk(const base::Context& ctx, const std::string& body,
                           std::string* answer) const {
  httpclient::Response resp;
  if (base::Error err =
          Do(ctx, bulk_http_, {"POST", "/_bulk", {{"Content-Type", "application/x-ndjson"}}, body},
             &resp)) {
    return err;
  }
  *answer = resp.body;
  return {};
}

base::Error ESClient::Nodes(const base::Context& ctx, std::vector<std::string>* urls) const {
  httpclient::Response resp;
  std::string answered;
  if (base::Error err = Do(ctx, http_, {"GET", "/_nodes/http", {}, ""}, &resp, &answered)) {
    return err;
  }
  Document doc;
  if (Document::Parse(resp.body, &doc) || doc.type() != Document::Type::kObject) {
    return base::New("elastic: the node list is not a JSON object");
  }
  // Cleared only after the answer has parsed, so a failed request leaves the caller's list as it
  // was; finding no usable node leaves it empty.
  urls->clear();
  const std::string prefix = SchemeAndUser(answered);
  if (const Document* nodes = doc.ObjectMember("nodes")) {
    for (const auto& [id, node] : nodes->Members()) {
      const Document* http = node.ObjectMember("http");
      if (!http) continue;
      const std::string address = esNodeAddress(http->StringMember("publish_address"));
      if (!address.empty()) urls->push_back(prefix + address);
    }
  }
  if (urls->empty()) return base::New("no Elasticsearch node available");
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
