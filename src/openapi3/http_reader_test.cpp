#include "openapi3/http_reader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "openapi3/openapi3.h"
#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

// A loopback HTTP/1.0 stand-in: /pet.json answers a schema, /missing 404, anything else 200 with
// "{}"; it counts the requests it served.
class StandIn {
 public:
  StandIn() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StandIn() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int served() const { return served_; }

 private:
  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[1024];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, size_t(n));
      }
      std::string path = req.substr(4, req.find(' ', 4) - 4);
      std::string status = "200 OK", body = "{}";
      if (path == "/pet.json") {
        body = R"({"Pet":{"type":"string"}})";
      } else if (path == "/missing") {
        status = "404 Not Found";
      }
      std::string resp = "HTTP/1.0 " + status +
                         "\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
      ssize_t ignored = write(c, resp.data(), resp.size());
      (void)ignored;
      close(c);
      ++served_;
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> served_{0};
  std::thread thread_;
};

TEST(HTTPReaderTest, ReadsAndRefuses) {
  StandIn server;
  Loader loader;
  ReadFromURIFunc read = ReadFromHTTP(httpclient::Client());
  std::string body;
  ASSERT_FALSE(read(loader, testing::MustParseURI(server.URL("/other")), &body));
  EXPECT_EQ(body, "{}");
  base::Error err = read(loader, testing::MustParseURI(server.URL("/missing")), &body);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "error loading \"" + server.URL("/missing") + "\": request returned status code 404");
  for (const char* local : {"/a/b.json", "b.json", "file:///a.json"}) {
    EXPECT_EQ(read(loader, testing::MustParseURI(local), &body), ErrURINotSupported) << local;
  }
}

TEST(HTTPReaderTest, DefaultReaderLoadsExternalReferencesOnce) {
  StandIn server;
  for (int round = 0; round < 2; ++round) {
    Loader loader;
    loader.IsExternalRefsAllowed = true;
    reflect::Ptr<T> doc;
    ASSERT_FALSE(
        loader.LoadFromData(R"({"openapi":"3.0.0","info":{"title":"t","version":"1"},"paths":{},)"
                            R"("components":{"schemas":{"A":{"$ref":")" +
                                server.URL("/pet.json#/Pet") + "\"}}}}",
                            &doc));
    const auto& a = doc->Components->Schemas.find("A")->second;
    ASSERT_TRUE(a->Value);
    EXPECT_TRUE(a->Value->Type && a->Value->Type->Is("string"));
  }
  // The second load was served from the process-wide cache.
  EXPECT_EQ(server.served(), 1);
}

}  // namespace
}  // namespace norq::openapi3
