// What a manager does before any Redis is reached: the section it copies
// and the connector errors of IAM settings.
#include "internal/storage/temporal/storage_manager.h"

#include <gtest/gtest.h>

#include "config/snapshot.h"
#include "logger/logger.h"
#include "temporal/iamauth/provider.h"

namespace norq::internal::storage::temporal {
namespace {

TEST(NewStorageManager, AnalyticsNeedsTheSeparateStoreSwitch) {
  const struct {
    bool analytics, separate, want;
  } cases[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    config::SetGlobal([&](config::KespConfig* k) { k->EnableSeperateAnalyticsStore = c.separate; });
    auto m = NewStorageManager("analytics-", c.analytics);
    EXPECT_EQ(m->IsAnalytics(), c.want) << c.analytics << c.separate;
    EXPECT_EQ(m->KeyPrefix(), "analytics-");
  }
}

TEST(Connect, IAMProviderErrorsLeaveTheSlotEmpty) {
  std::vector<std::string> lines;
  logger::Logger& log = logger::GetLogger();
  log.SetTerminal(false);
  log.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  const struct {
    const char* provider;
    std::string want;
  } cases[] = {
      // Trimmed and lower-cased: accepted as gcp, whose credentials file
      // (set below) is missing.
      {" GCP ",
       "gcp iam: resolving application default credentials: google: error getting credentials "
       "using GOOGLE_APPLICATION_CREDENTIALS environment "
       "variable: open /nonexistent/norq-test-adc.json: cannot read the file"},
      {"azure", R"(iamauth: unsupported provider "azure")"},
      {"", "iamauth: provider must be set"},
  };
  // Never the metadata server: the gcp case stops at the missing file.
  setenv("GOOGLE_APPLICATION_CREDENTIALS", "/nonexistent/norq-test-adc.json", 1);
  for (const auto& c : cases) {
    config::StorageConfig cfg;
    cfg.Addrs = reflect::Slice<std::string>{"127.0.0.1:1"};
    cfg.IAMAuth.Enabled = true;
    cfg.IAMAuth.Provider = c.provider;
    auto m =
        std::make_shared<StorageManager>("", false, cfg, false, std::make_shared<ConnectorSlots>());
    base::Error err = m->Connect();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(m->Conn(), nullptr);
    // The next use tries again rather than finding a half-made connector.
    std::string value;
    EXPECT_EQ(m->GetKey("k", &value).Message(), c.want);
  }
  unsetenv("GOOGLE_APPLICATION_CREDENTIALS");
  log.SetOutput(nullptr);
  size_t creating = 0;
  for (const std::string& l : lines) creating += l.find("creating connector") != std::string::npos;
  EXPECT_EQ(creating, 6u);
}

}  // namespace
}  // namespace norq::internal::storage::temporal
