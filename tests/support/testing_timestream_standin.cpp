/*
 * Runs three local HTTPS servers that a client reaches under the real Timestream host names. The
 * constructor makes a key and certificate in a temporary directory, starts the servers with them,
 * and installs a test transport that trusts the certificate and redirects the names. Discovery
 * answers then point the client to a cell, whose default answer reports one ingested record. The
 * destructor undoes this, transport first. The signature check is static and needs only a received
 * request.
 */
#include "testing_timestream_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/time.h"
#include "cloud/aws/credentials.h"
#include "cloud/aws/sigv4.h"
#include "httpclient/client.h"

namespace norq::analytics::ulvos::testing {

namespace {

constexpr const char kDiscoveryHost[] = "ingest.timestream.eu-west-1.amazonaws.com";

std::string PortOf(const httpclient::testing::HTTPServer& l) {
  const std::string url = l.URL();
  return url.substr(url.rfind(':') + 1);
}

// A loopback port that nothing listens on: bound, read and closed again.
std::string ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // sin_port is still 0, so the kernel picks a free port, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return std::to_string(ntohs(sa.sin_port));
}

// A self-signed certificate for the stand-in's names, trusted as its own
// root by the client.
bool WriteCertificate(const std::string& cert_file, const std::string& key_file) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Both offsets are seconds from now: valid from an hour ago until a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(kDiscoveryHost), -1, -1, 0);
  // Issuer equal to subject is what makes the certificate its own root, together with CA:TRUE
  // below.
  X509_set_issuer_name(cert.get(), name);
  std::string san = std::string("DNS:") + kDiscoveryHost;
  // Every name the client connects by must be listed, or host name verification fails. Keep this
  // in step with the connect_to entries in the constructor.
  for (int cell : {1, 2, 9}) san += ",DNS:" + TimestreamStandIn::CellAddress(cell);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, san},
                                   std::pair{NID_basic_constraints, std::string("CA:TRUE")}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value.c_str());
    if (ext == nullptr) return false;
    // X509_add_ext stores a copy, so ext still has to be freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_set_pubkey(cert.get(), key.get());
  // Signing comes last because the signature covers the names, dates, extensions and public key
  // set above. X509_sign returns the signature's size, or 0 on failure.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return false;
  FILE* c = std::fopen(cert_file.c_str(), "w");
  FILE* k = std::fopen(key_file.c_str(), "w");
  // The && chain keeps the PEM writers from running on a file that did not open.
  const bool ok = c && k && PEM_write_X509(c, cert.get()) == 1 &&
                  PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  return ok;
}

}  // namespace

TimestreamStandIn::TimestreamStandIn() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/norq-timestream-XXXXXX";
  // After this or the next early return the servers are null, so a test must look at SetupError()
  // before it calls Discovery() or Cell().
  if (mkdtemp(tmpl) == nullptr) {
    setup_error_ = "no temporary directory";
    return;
  }
  dir_ = tmpl;
  const httpclient::testing::TLSFiles tls{dir_ + "/cert.pem", dir_ + "/key.pem", ""};
  if (!WriteCertificate(tls.cert_file, tls.key_file)) {
    setup_error_ = "no certificate";
    return;
  }
  discovery_ = std::make_unique<httpclient::testing::HTTPServer>(tls);
  cell1_ = std::make_unique<httpclient::testing::HTTPServer>(tls);
  cell2_ = std::make_unique<httpclient::testing::HTTPServer>(tls);
  for (httpclient::testing::HTTPServer* l : {discovery_.get(), cell1_.get(), cell2_.get()}) {
    if (PortOf(*l) == "0") setup_error_ = "a listener did not start";
  }
  httpclient::TestTransport t;
  t.ca_file = tls.cert_file;
  t.connect_to[std::string(kDiscoveryHost) + ":443"] = "127.0.0.1:" + PortOf(*discovery_);
  t.connect_to[CellAddress(1) + ":443"] = "127.0.0.1:" + PortOf(*cell1_);
  t.connect_to[CellAddress(2) + ":443"] = "127.0.0.1:" + PortOf(*cell2_);
  // Cell 9 leads to a closed local port, so connecting to it fails on this machine.
  t.connect_to[CellAddress(9) + ":443"] = "127.0.0.1:" + ClosedPort();
  httpclient::SetTestTransport(t);
  AnswerDiscovery(1, 1440);
  cell1_->SetStatus(200, R"({"RecordsIngested":{"MagneticStore":0,"MemoryStore":1,"Total":1}})");
  cell2_->SetStatus(200, R"({"RecordsIngested":{"MagneticStore":0,"MemoryStore":1,"Total":1}})");
}

TimestreamStandIn::~TimestreamStandIn() {
  // The redirection goes first, while the servers it points to still exist.
  httpclient::SetTestTransport(std::nullopt);
  discovery_.reset();
  cell1_.reset();
  cell2_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string TimestreamStandIn::CellAddress(int cell) {
  return "ingest-cell" + std::to_string(cell) + ".timestream.eu-west-1.amazonaws.com";
}

void TimestreamStandIn::AnswerDiscovery(int cell, long long minutes) {
  discovery_->SetStatus(200, "{\"Endpoints\":[{\"Address\":\"" + CellAddress(cell) +
                                 "\",\"CachePeriodInMinutes\":" + std::to_string(minutes) + "}]}");
}

std::string TimestreamStandIn::Header(const httpclient::testing::HTTPRequest& request,
                                      const std::string& name) {
  size_t at = request.headers.find("\r\n");
  while (at != std::string::npos) {
    const size_t start = at + 2;
    const size_t end = request.headers.find("\r\n", start);
    const std::string line = request.headers.substr(start, end - start);
    const size_t colon = line.find(':');
    // The length test demands the whole name: a line "X-Amz: 1" agrees with "X-Amz-Date" in its
    // first five characters but is not that header.
    if (colon != std::string::npos && strncasecmp(line.c_str(), name.c_str(), colon) == 0 &&
        name.size() == colon) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    at = end;
  }
  return "";
}

std::string TimestreamStandIn::SignatureProblem(const httpclient::testing::HTTPRequest& r) {
  const std::string auth = Header(r, "Authorization");
  const std::string date = Header(r, "X-Amz-Date");
  const std::string scope = std::string("/") + kRegion + "/timestream/aws4_request";
  // The scope's day is not looked at here; the comparison of the whole header at the end covers
  // it.
  if (auth.rfind(std::string("AWS4-HMAC-SHA256 Credential=") + kAccessKeyID + "/", 0) != 0 ||
      auth.find(scope) == std::string::npos) {
    return "unexpected credential scope: " + auth;
  }
  base::Time when;
  if (base::ParseTime("20060102T150405Z", date, &when)) return "bad X-Amz-Date: " + date;
  const size_t sh = auth.find("SignedHeaders=");
  if (sh == std::string::npos) return "no SignedHeaders: " + auth;
  // 14 is the length of "SignedHeaders=".
  const std::string list = auth.substr(sh + 14, auth.find(',', sh) - sh - 14);
  cloud::aws::SigningInput in;
  in.method = r.method;
  in.path = r.target;
  in.payload = r.body;
  // at passes list.size() only after the last name: "host;x-amz-date" has 15 characters, and at
  // goes 0, 5, 16.
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(';', at);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(at, end - at);
    in.headers.emplace_back(name, Header(r, name));
    at = end + 1;
  }
  const cloud::aws::Credentials creds{kAccessKeyID, kSecretAccessKey, "", "test", false, {}};
  const std::string want = cloud::aws::Sign(in, creds, kRegion, "timestream", when).authorization;
  return want == auth ? "" : "signature mismatch: got " + auth + ", want " + want;
}

}  // namespace norq::analytics::ulvos::testing
