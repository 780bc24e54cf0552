#include "storage/store/write_to_ulvos.h"

namespace norq::storage::store {

std::vector<base::Error> writeToUlvos(const base::Context& ctx, const AnalyticsBatch& records,
                                      const std::vector<ulvoWriter*>& writers) {
  std::vector<base::Error> failures;
  for (ulvoWriter* writer : writers) {
    if (writer == nullptr) continue;
    if (base::Error err = writer->WriteData(ctx, records)) failures.push_back(err);
  }
  return failures;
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
