#include "storage/store/write_to_ulvos.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norq::storage::store {
namespace {

TEST(GetBlurredURLsTest, MasksCredentialsWhateverTheirShape) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"mongodb://localhost:27017/vorl", "mongodb://localhost:27017/vorl"},
      {"mongodb://user:pass@localhost:27017/vorl", "***:***@localhost:27017/vorl"},
      {"mongodb+srv://a:b@h1,h2/db?replicaSet=rs", "***:***@h1,h2/db?replicaSet=rs"},
      // An unescaped '@' or '/' inside the password must not leak its tail.
      {"mongodb://u:p@ss/w@host/db", "***:***@host/db"},
      {"u:verylongpasswordvalue@host", "***:***@host"},
      {"", ""},
  };
  std::vector<std::string> in;
  for (const Case& c : cases) in.push_back(c.in);
  const std::vector<std::string> out = GetBlurredURLs(in);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], cases[i].want) << cases[i].in;
}

class Writer : public analytics::ulvos::CommonUlvoConfig {
 public:
  explicit Writer(std::string fail) : fail_(std::move(fail)) {}
  std::string GetName() const override { return "Counting Ulvo"; }
  base::Error Init(const reflect::Dynamic&) override { return {}; }
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<Writer>(fail_); }
  base::Error WriteData(const base::Context&, const AnalyticsBatch& records) override {
    seen += records.size();
    return fail_.empty() ? base::Error() : base::New(fail_);
  }
  size_t seen = 0;

 private:
  std::string fail_;
};

TEST(WriteToUlvosTest, EveryWriterGetsTheBatchAndFailuresComeBackInOrder) {
  Writer a("first failed"), b(""), c("third failed");
  const AnalyticsBatch records{reflect::Dynamic::Of(1), reflect::Dynamic::Of(2)};
  std::vector<base::Error> failures =
      writeToUlvos(base::Background(), records, {&a, nullptr, &b, &c});
  EXPECT_EQ(a.seen, 2u);
  EXPECT_EQ(b.seen, 2u);
  EXPECT_EQ(c.seen, 2u);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(base::Join(failures).Message(), "first failed\nthird failed");
  EXPECT_TRUE(writeToUlvos(base::Background(), records, {&b}).empty());
}

// Init fails when its settings say so.
class LevelWriter : public analytics::ulvos::CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Level Ulvo"; }
  base::Error Init(const reflect::Dynamic& conf) override {
    return *conf.As<bool>() ? base::Error() : base::New("refused");
  }
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<LevelWriter>(); }
  base::Error WriteData(const base::Context&, const AnalyticsBatch&) override { return {}; }
};

TEST(MakeWriterTest, AStartedWriterTakesTheStoresLogLevel) {
  const logger::Level saved = package_log.GetLevel();
  package_log.SetLevel(logger::Level::kDebug);
  std::shared_ptr<LevelWriter> started, refused;
  MakeWriter(&started, true, "could not start");
  MakeWriter(&refused, false, "could not start");
  package_log.SetLevel(saved);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->LogLevel(), logger::Level::kDebug);
  EXPECT_FALSE(refused);
}

}  // namespace
}  // namespace norq::storage::store
