#include "temporal/iamauth/provider.h"

#include <gtest/gtest.h>

namespace norq::temporal::iamauth {
namespace {

TEST(NewProvider, RefusesBadConfigurations) {
  struct Case {
    Config config;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"", "", ""}, "iamauth: provider must be set"},
      {{"azure", "", ""}, "iamauth: unsupported provider \"azure\""},
      {{"GCP", "", ""}, "iamauth: unsupported provider \"GCP\""},
      {{"gcp", "", " 5m"},
       "iamauth: invalid refresh_before_expiry \" 5m\": time: invalid duration \" 5m\""},
      {{"gcp", "", "5"},
       "iamauth: invalid refresh_before_expiry \"5\": time: missing unit in duration \"5\""},
  };
  for (const Case& c : cases) {
    model::CredentialsProviderFunc fn;
    base::Error err = NewProvider(base::Background(), c.config, &fn);
    ASSERT_TRUE(err) << c.want;
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_FALSE(fn);
  }
}

TEST(NewProvider, AcceptedMarginsReachTheTokenSource) {
  // Blank, negative and zero margins are valid (the source's default
  // applies); they get past validation to the token source, which here
  // finds no credentials file and no metadata server.
  setenv("GOOGLE_APPLICATION_CREDENTIALS", "/nonexistent/adc.json", 1);
  // Blank is what strings.TrimSpace empties, Unicode white space too.
  for (const char* margin : {"", "   ", "\u00a0\u3000", "-1m", "0s", "90s", "1h30m"}) {
    model::CredentialsProviderFunc fn;
    base::Error err = NewProvider(base::Background(), {"gcp", "sa@p.iam", margin}, &fn);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message().rfind("gcp iam: configuring impersonation for \"sa@p.iam\": ", 0), 0u)
        << margin << ": " << err.Message();
    EXPECT_FALSE(fn);
  }
  unsetenv("GOOGLE_APPLICATION_CREDENTIALS");
}

}  // namespace
}  // namespace norq::temporal::iamauth
