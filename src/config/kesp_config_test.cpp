#include "config/kesp_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norq::config {
namespace {

void CollectHidden(const reflect::TypeInfo& t, const std::string& prefix,
                   std::set<std::string>* out) {
  for (const reflect::Field& f : t.Fields()) {
    const std::string path = prefix + f.name;
    if (f.tag.Get(kViewerTagKey) == kViewerObfuscate) out->insert(path);
    // A struct is entered whether or not it is marked itself, and the prefix grows by one name per
    // level, as in ServerOptions.Certificate.CertFile.
    if (f.Type().kind() == reflect::Kind::kStruct) CollectHidden(f.Type(), path + ".", out);
  }
}

// The viewer shows every field that lacks the mark, so a forgotten mark
// shows a secret to whoever reads the administrative views.
TEST(KespConfigDescription, SecretFieldsCarryTheViewerMark) {
  std::set<std::string> hidden;
  CollectHidden(reflect::TypeOf<KespConfig>(), "", &hidden);
  std::set<std::string> want = {
      "Security.PrivateCertificateEncodingSecret",
      "Security.Secret",
      "AnalyticsConfig.ConnectionString",
      "AnalyticsConfig.MongoURL",
      "AnalyticsConfig.MongoSSLCAFile",
      "AnalyticsConfig.MongoSSLPEMKeyfile",
      "KV",
  };
  for (const std::string so : {"ServerOptions", "HTTPServerOptions"}) {
    want.insert(so + ".Certificate.CertFile");
    want.insert(so + ".Certificate.KeyFile");
    want.insert(so + ".SSLCertificates");
  }
  for (const std::string st : {"Storage", "AnalyticsStorage"}) {
    for (const char* f :
         {"SentinelPassword", "Password", "Addrs", "CAFile", "CertFile", "KeyFile"}) {
      want.insert(st + "." + f);
    }
  }
  // Equality works both ways: a lost mark fails, and so does a newly marked field until want lists
  // it.
  EXPECT_EQ(hidden, want);
}

}  // namespace
}  // namespace norq::config
