/*
 * Exercises the HTTP reader against a loopback server, first by calling it directly for a body, an
 * error status and locations it must refuse, then through Loaders that resolve an external
 * reference with their default reader. The server's request count shows how often the network was
 * really used.
 */
#include "openapi3/http_reader.h"

#include <gtest/gtest.h>

#include "httpclient/testing_http_server.h"
#include "openapi3/openapi3.h"
#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

// The loopback server: /pet.json answers a schema, /missing 404, anything
// else 200 with "{}"; it counts the requests it served.
class StandIn {
 public:
  StandIn() {
    server_.SetStatus(200, "{}");
    server_.Route("GET /pet.json", 200, R"({"Pet":{"type":"string"}})");
    server_.Route("GET /missing", 404, "{}");
  }
  std::string URL(const std::string& path) const { return server_.URL() + path; }
  int served() const { return int(server_.Requests().size()); }

 private:
  httpclient::testing::HTTPServer server_;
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
  // The first two have no scheme; the third has one but an empty host, so it covers the other half
  // of the check.
  for (const char* local : {"/a/b.json", "b.json", "file:///a.json"}) {
    EXPECT_EQ(read(loader, testing::MustParseURI(local), &body), ErrURINotSupported) << local;
  }
}

TEST(HTTPReaderTest, DefaultReaderLoadsExternalReferencesOnce) {
  StandIn server;
  // Each round uses a fresh Loader against the same server, hence the same URL. A cache kept
  // inside the Loader would lead to two requests.
  for (int round = 0; round < 2; ++round) {
    Loader loader;
    loader.IsExternalRefsAllowed = true;
    reflect::Ptr<T> doc;
    ASSERT_FALSE(
        loader.LoadFromData(R"({"openapi":"3.0.0","info":{"title":"t","version":"1"},"paths":{},)"
                            R"("components":{"schemas":{"A":{"$ref":")" +
                                server.URL("/pet.json#/Pet") + "\"}}}}",
                            &doc));
    // The loader fills Value with the target of the reference: the fragment /Pet selects that
    // member of the fetched document, whose type is "string".
    const auto& a = doc->Components->Schemas.find("A")->second;
    ASSERT_TRUE(a->Value);
    EXPECT_TRUE(a->Value->Type && a->Value->Type->Is("string"));
  }
  // The second load was served from the process-wide cache.
  EXPECT_EQ(server.served(), 1);
}

}  // namespace
}  // namespace norq::openapi3
