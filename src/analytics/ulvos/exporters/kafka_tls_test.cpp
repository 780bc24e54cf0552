// The Kafka exporter's TLS and SASL handshakes on the wire. librdkafka's
// mock cluster speaks neither (its listeners are plain and it answers no
// SaslHandshake), so a loopback stand-in plays the broker's side up to the
// end of authentication: it answers ApiVersions (offering SaslHandshake and
// SaslAuthenticate), SaslHandshake (offering PLAIN and both SCRAM hashes)
// and SaslAuthenticate, records what the client sent, optionally behind a
// TLS server handshake, and closes on anything else. Nothing is produced,
// so each batch fails by its time-out once the handshakes are seen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/kafka.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

class KafkaSASLStandIn {
 public:
  struct Seen {
    std::string mechanism;  // of SaslHandshake
    std::string auth;       // the first SaslAuthenticate's bytes
  };

  // tls: server certificate and key (empty: plain TCP), and the CA that
  // must have signed a client certificate (empty: none asked for).
  KafkaSASLStandIn(const std::string& cert = "", const std::string& key = "",
                   const std::string& client_ca = "") {
    // The client may hang up in the middle of an answer; writing to its
    // closed socket must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!cert.empty()) {
      ctx_.reset(SSL_CTX_new(TLS_server_method()));
      SSL_CTX_use_certificate_chain_file(ctx_.get(), cert.c_str());
      SSL_CTX_use_PrivateKey_file(ctx_.get(), key.c_str(), SSL_FILETYPE_PEM);
      if (!client_ca.empty()) {
        SSL_CTX_load_verify_locations(ctx_.get(), client_ca.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
      }
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 16) != 0)
      return;
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Accept(); });
  }
  ~KafkaSASLStandIn() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }

  std::string Broker() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> Handshakes() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  int FailedTLSHandshakes() const { return failed_tls_.load(); }

 private:
  struct Conn {
    int fd;
    SSL* ssl;
    bool Read(char* b, size_t n) {
      while (n > 0) {
        const ssize_t got = ssl ? SSL_read(ssl, b, static_cast<int>(n)) : ::read(fd, b, n);
        if (got <= 0) return false;
        b += got;
        n -= static_cast<size_t>(got);
      }
      return true;
    }
    void Send(const std::string& body) {
      std::string frame = BE(static_cast<uint32_t>(body.size()), 4) + body;
      if (ssl) {
        SSL_write(ssl, frame.data(), static_cast<int>(frame.size()));
      } else {
        (void)!::write(fd, frame.data(), frame.size());
      }
    }
  };

  static std::string BE(uint64_t v, int bytes) {
    std::string out(static_cast<size_t>(bytes), '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
      out[static_cast<size_t>(i)] = static_cast<char>(v);
    return out;
  }
  static uint32_t ReadBE(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
  }

  void Accept() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      SSL* ssl = nullptr;
      if (ctx_) {
        ssl = SSL_new(ctx_.get());
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) != 1) {
          ++failed_tls_;
          SSL_free(ssl);
          ::close(c);
          continue;
        }
      }
      Serve(Conn{c, ssl});
      if (ssl) SSL_free(ssl);
      ::close(c);
    }
  }

  // One connection, up to the first request that is not part of the
  // handshakes.
  void Serve(Conn c) {
    Seen seen;
    for (;;) {
      char head[4];
      if (!c.Read(head, 4)) return;
      std::string body(ReadBE(std::string(head, 4), 0, 4), '\0');
      if (body.size() < 10 || !c.Read(body.data(), body.size())) return;
      const uint32_t api = ReadBE(body, 0, 2);
      const std::string corr = body.substr(4, 4);
      const size_t client_id = ReadBE(body, 8, 2);
      const std::string rest = body.substr(10 + client_id);
      if (api == 18) {
        // ApiVersions v3 answer (header v0): no error, three APIs, no
        // throttle, no tagged fields.
        std::string r = corr + BE(0, 2) + std::string(1, 4);
        for (const auto& [key, max] : {std::pair{18, 3}, std::pair{17, 1}, std::pair{36, 1}})
          r += BE(key, 2) + BE(0, 2) + BE(max, 2) + std::string(1, 0);
        c.Send(r + BE(0, 4) + std::string(1, 0));
      } else if (api == 17) {
        seen.mechanism = rest.substr(2, ReadBE(rest, 0, 2));
        std::string r = corr + BE(0, 2) + BE(3, 4);
        for (const std::string m : {"PLAIN", "SCRAM-SHA-256", "SCRAM-SHA-512"})
          r += BE(m.size(), 2) + m;
        c.Send(r);
      } else if (api == 36) {
        seen.auth = rest.substr(4, ReadBE(rest, 0, 4));
        {
          std::lock_guard lock(mu_);
          seen_.push_back(seen);
        }
        // SASL_AUTHENTICATION_FAILED ends the exchange: the stand-in keeps
        // no user table, what the client sent is all the test looks at.
        c.Send(corr + BE(58, 2) + BE(0xffff, 2) + BE(0, 4) + BE(0, 8));
        return;
      } else {
        return;
      }
    }
  }

  struct FreeCtx {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  std::unique_ptr<SSL_CTX, FreeCtx> ctx_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  std::atomic<int> failed_tls_{0};
};

Dynamic::Object KafkaStandInSettings(const std::string& broker) {
  Dynamic::Object conf;
  conf["broker"] = Dynamic::Of(Dynamic::List{Dynamic::Of(broker)});
  conf["topic"] = Dynamic::Of(std::string("analytics"));
  conf["timeout"] = Dynamic::Of(std::string("2s"));
  conf["sasl_username"] = Dynamic::Of(std::string("alice"));
  conf["sasl_password"] = Dynamic::Of(std::string("s3cret"));
  return conf;
}

std::string KafkaTLSDir() {
  const char* state = std::getenv("NORQ_TEST_STATE");
  return state && *state ? std::string(state) + "/tls/" : "";
}

TEST(KafkaSASL, MechanismAndCredentialsOnTheWire) {
  testing::LogCapture log;
  struct Case {
    const char* mechanism;
    const char* algorithm;
    std::string wantMechanism;
    std::string wantAuthPrefix;
  } cases[] = {
      {"plain", "", "PLAIN", std::string("\0alice\0s3cret", 13)},
      {"PLAIN", "sha-512", "PLAIN", std::string("\0alice\0s3cret", 13)},
      {"scram", "", "SCRAM-SHA-256", "n,,n=alice,r="},
      {"SCRAM", "SHA-512", "SCRAM-SHA-512", "n,,n=alice,r="},
      {"scram", "sha-512", "SCRAM-SHA-512", "n,,n=alice,r="},
      {"scram", "SHA512", "SCRAM-SHA-256", "n,,n=alice,r="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mechanism) + "/" + c.algorithm);
    KafkaSASLStandIn broker;
    auto conf = KafkaStandInSettings(broker.Broker());
    conf["sasl_mechanism"] = Dynamic::Of(std::string(c.mechanism));
    conf["sasl_algorithm"] = Dynamic::Of(std::string(c.algorithm));
    KafkaUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())}));
    auto seen = broker.Handshakes();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].mechanism, c.wantMechanism);
    EXPECT_EQ(seen[0].auth.substr(0, c.wantAuthPrefix.size()), c.wantAuthPrefix);
  }
  EXPECT_TRUE(log.Has("SASL-Mechanism is setted but use_ssl is false.")) << log.Text();
}

// TLS to the stand-in: its certificate must be trusted through the CA
// file (or verification skipped), a client certificate is presented when
// the broker asks for one, and SASL then runs inside the TLS session.
TEST(KafkaTLS, HandshakesAndFiles) {
  const std::string dir = KafkaTLSDir();
  if (dir.empty()) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "test services are not set";
    GTEST_SKIP() << "NORQ_TEST_STATE is not set";
  }
  testing::LogCapture log;
  struct Case {
    const char* name;
    bool mutual;
    Dynamic::Object tls;
    bool handshake;
  } cases[] = {
      {"trusted by the CA file", false, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, true},
      {"system roots do not know the test CA", false, {}, false},
      {"verification skipped", false, {{"ssl_insecure_skip_verify", Dynamic::Of(true)}}, true},
      {"client certificate given",
       true,
       {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")},
        {"ssl_cert_file", Dynamic::Of(dir + "client.crt")},
        {"ssl_key_file", Dynamic::Of(dir + "client.key")}},
       true},
      {"client certificate missing", true, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KafkaSASLStandIn broker(dir + "server.crt", dir + "server.key", c.mutual ? dir + "ca.crt" : "");
    auto conf = KafkaStandInSettings(broker.Broker());
    for (const auto& [k, v] : c.tls) conf[k] = v;
    conf["use_ssl"] = Dynamic::Of(true);
    conf["sasl_mechanism"] = Dynamic::Of(std::string("plain"));
    KafkaUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(AnalyticsRecord())}));
    auto seen = broker.Handshakes();
    if (c.handshake) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen[0].mechanism, "PLAIN");
      EXPECT_EQ(seen[0].auth, std::string("\0alice\0s3cret", 13));
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_GE(broker.FailedTLSHandshakes(), 1);
    }
  }
  EXPECT_FALSE(log.Has("SASL-Mechanism is setted but use_ssl is false.")) << log.Text();

  // Files librdkafka cannot load fail start-up.
  for (const char* field : {"ssl_ca_file", "ssl_cert_file"}) {
    SCOPED_TRACE(field);
    auto conf = KafkaStandInSettings("127.0.0.1:1");
    conf["use_ssl"] = Dynamic::Of(true);
    conf[field] = Dynamic::Of(dir + "missing.pem");
    if (std::string(field) == "ssl_cert_file")
      conf["ssl_key_file"] = Dynamic::Of(dir + "client.key");
    KafkaUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    EXPECT_EQ(err.Message().rfind("failed to initialize Kafka ulvo SSL configuration: ", 0), 0u)
        << err.Message();
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
