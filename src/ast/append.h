// Internal helpers of the ast module's record operations: appending a
// record and answering its ref, and the first/last tests on ref lists.
//
// Thread-safety: pure helpers over the caller's lists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norq::ast::internal {

template <class V>
int64_t AppendRecord(std::vector<V>& list, V record) {
  list.push_back(std::move(record));
  return static_cast<int64_t>(list.size()) - 1;
}

inline bool IsFirstRef(std::span<const int64_t> list, int64_t ref) {
  return !list.empty() && list.front() == ref;
}

inline bool IsLastRef(std::span<const int64_t> list, int64_t ref) {
  return !list.empty() && list.back() == ref;
}

}  // namespace norq::ast::internal
