// The Redis IAM token source end to end: tokens of an impersonated service
// account from the stand-in become the password of a Redis ACL user, and a
// token near its expiry is replaced before a new connection uses it.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "httpclient/client.h"
#include "redis/client.h"
#include "temporal/iamauth/provider.h"
#include "testing_standin.h"

namespace norq::cloud::testing {
namespace {

constexpr char kServiceAccount[] = "reader@norq-test.iam.gserviceaccount.com";

redis::Reply MustDo(redis::Client& c, const redis::Command& cmd) {
  redis::Reply r;
  base::Error err = c.Do(cmd, redis::kNoDeadline, &r);
  EXPECT_FALSE(err) << err.Message();
  return r;
}

TEST(RedisIAM, TokenIsThePasswordAndIsRefreshedBeforeExpiry) {
  const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");
  if (addr == nullptr || *addr == '\0') {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set";
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
  }
  // Tokens live 10 seconds; with a 6-second margin each is used for about
  // four seconds before a new one is fetched (room for a loaded machine).
  NORQ_REQUIRE_CLOUD_STANDIN(standin, "10s");
  ScopedEnv adc("GOOGLE_APPLICATION_CREDENTIALS", standin.File("gcp-sa.json"));

  temporal::model::CredentialsProviderFunc iam;
  ASSERT_FALSE(temporal::iamauth::NewProvider(
      httpclient::WithClient(base::Background(), httpclient::Client()),
      {"gcp", kServiceAccount, "6s"}, &iam));
  EXPECT_EQ(standin.Count("ya29.imp"), 1);  // minted at construction
  std::string user, first, again;
  ASSERT_FALSE(iam(base::Background(), &user, &first));
  ASSERT_FALSE(iam(base::Background(), &user, &again));
  EXPECT_EQ(user, "default");
  EXPECT_EQ(first, again);
  EXPECT_EQ(standin.Count("ya29.imp"), 1);

  // The shared server's "default" user stays as it is: the token is the
  // password of an ACL user of this test's own.
  const std::string acl_user = "cloudiam_" + std::to_string(std::random_device{}());
  redis::Options admin_opts;
  admin_opts.addr = addr;
  redis::Client admin(admin_opts);
  MustDo(admin, {"ACL", "SETUSER", acl_user, "on", ">" + first, "~cloudiam:*", "+@all"});
  struct DropUser {
    redis::Client& admin;
    const std::string& name;
    ~DropUser() { MustDo(admin, {"ACL", "DELUSER", name}); }
  } drop{admin, acl_user};
  redis::Options o;
  o.addr = addr;
  o.max_retries = 0;
  std::atomic<int> asked{0};
  o.credentials = [&](std::string* u, std::string* p) {
    ++asked;
    std::string ignored;
    base::Error err = iam(base::Background(), &ignored, p);
    *u = acl_user;
    return err;
  };
  {
    redis::Client c(o);
    EXPECT_EQ(MustDo(c, {"ACL", "WHOAMI"}), redis::Reply::Bulk(acl_user));
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  std::string second;
  ASSERT_FALSE(iam(base::Background(), &user, &second));
  EXPECT_NE(second, first);
  EXPECT_EQ(standin.Count("ya29.imp"), 2);
  MustDo(admin, {"ACL", "SETUSER", acl_user, "resetpass", ">" + second});
  {
    redis::Client c(o);
    EXPECT_EQ(MustDo(c, {"ACL", "WHOAMI"}), redis::Reply::Bulk(acl_user));
  }
  EXPECT_GE(asked.load(), 2);
}

TEST(RedisIAM, NoCredentialsFailsConstruction) {
  char tmpl[] = "/tmp/norq-iam-home-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  ScopedEnv home("HOME", tmpl);
  unsetenv("GOOGLE_APPLICATION_CREDENTIALS");
  temporal::model::CredentialsProviderFunc iam;
  base::Error err = temporal::iamauth::NewProvider(base::Background(), {"gcp", "", ""}, &iam);
  EXPECT_EQ(
      err.Message(),
      "gcp iam: resolving application default credentials: google: could not find default "
      "credentials. See "
      "https://cloud.google.com/docs/authentication/external/set-up-adc for more information");
  EXPECT_FALSE(iam);
  rmdir(tmpl);
}

TEST(RedisIAM, RefusedImpersonationFailsTheFirstToken) {
  NORQ_REQUIRE_CLOUD_STANDIN(standin);
  ScopedEnv adc("GOOGLE_APPLICATION_CREDENTIALS", standin.File("gcp-sa.json"));
  temporal::model::CredentialsProviderFunc iam;
  base::Error err = temporal::iamauth::NewProvider(
      base::Background(), {"gcp", "other@x.iam.gserviceaccount.com", ""}, &iam);
  EXPECT_EQ(err.Message().rfind(
                "gcp iam: minting initial access token: impersonate: unable to generate access "
                "token: status code 403: PERMISSION_DENIED",
                0),
            0u)
      << err.Message();
  EXPECT_FALSE(iam);
}

}  // namespace
}  // namespace norq::cloud::testing
