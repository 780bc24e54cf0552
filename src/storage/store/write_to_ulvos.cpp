#include "storage/store/write_to_ulvos.h"

#include <functional>

#include "storage/store/side_by_side.h"

namespace norq::storage::store {

std::vector<base::Error> writeToUlvos(const base::Context& ctx, const AnalyticsBatch& records,
                                      const std::vector<ulvoWriter*>& writers) {
  // Each writer has tables of its own: their writes overlap, and come back
  // (failures and log lines) as if made one after another.
  std::vector<std::function<base::Error()>> writes;
  for (ulvoWriter* writer : writers) {
    if (writer == nullptr) continue;
    writes.push_back([&ctx, &records, writer] { return writer->WriteData(ctx, records); });
  }
  std::vector<base::Error> failures;
  for (base::Error& err : RunSideBySide(writes)) {
    if (err) failures.push_back(std::move(err));
  }
  return failures;
}

base::Error WriteLogged(const base::Context& ctx, const AnalyticsBatch& records,
                        std::initializer_list<ulvoWriter*> present, const char* message) {
  std::vector<base::Error> failures = writeToUlvos(ctx, records, present);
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
