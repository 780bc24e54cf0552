// IndexRetries: the tables whose index build failed, which a later write
// to the table tries again (the raw writer's day tables, the aggregate
// writers' tables).
//
// Thread-safety: every method may run from several tasks at once.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace norq::analytics::ulvos::sqldb {

class IndexRetries {
 public:
  // Records the outcome of a build of table's index.
  void Record(const std::string& table, bool failed) {
    std::lock_guard lock(mu_);
    if (failed) {
      tables_.insert(table);
    } else {
      tables_.erase(table);
    }
  }
  // Whether the last build of table's index failed.
  bool Pending(const std::string& table) const {
    std::lock_guard lock(mu_);
    return tables_.contains(table);
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> tables_;
};

}  // namespace norq::analytics::ulvos::sqldb
