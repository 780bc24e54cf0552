#include "storage/store/write_to_ulvos.h"

namespace norq::storage::store {

namespace {

// Feeds a writer of the analytics package to writeToUlvos.
class UlvoView : public ulvoWriter {
 public:
  explicit UlvoView(analytics::ulvos::Ulvo* ulvo) : ulvo_(ulvo) {}
  base::Error WriteData(const base::Context& ctx, const AnalyticsBatch& records) override {
    return ulvo_->WriteData(ctx, records);
  }

 private:
  analytics::ulvos::Ulvo* ulvo_;
};

}  // namespace

std::vector<base::Error> writeToUlvos(const base::Context& ctx, const AnalyticsBatch& records,
                                      const std::vector<ulvoWriter*>& writers) {
  std::vector<base::Error> failures;
  for (ulvoWriter* writer : writers) {
    if (writer == nullptr) continue;
    if (base::Error err = writer->WriteData(ctx, records)) failures.push_back(err);
  }
  return failures;
}

base::Error WriteLogged(const base::Context& ctx, const AnalyticsBatch& records,
                        std::initializer_list<analytics::ulvos::Ulvo*> present,
                        const char* message) {
  std::vector<UlvoView> views;
  views.reserve(present.size());
  for (analytics::ulvos::Ulvo* u : present) {
    if (u != nullptr) views.emplace_back(u);
  }
  std::vector<ulvoWriter*> writers;
  for (UlvoView& v : views) writers.push_back(&v);
  std::vector<base::Error> failures = writeToUlvos(ctx, records, writers);
  for (const base::Error& err : failures) package_log.WithError(err).Error(message);
  return base::Join(failures);
}

std::vector<std::string> GetBlurredURLs(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (const std::string& url : urls) {
    // The last at sign: a password its owner did not escape may hold '@'
    // or '/', and no host, database or option text holds one, so this never
    // leaves a piece of the credentials in the log.
    const size_t at = url.rfind('@');
    if (at == std::string::npos) {
      out.push_back(url);
      continue;
    }
    out.push_back("***:***@" + url.substr(at + 1));
  }
  return out;
}

}  // namespace norq::storage::store
