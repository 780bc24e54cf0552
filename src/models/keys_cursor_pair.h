// KeysCursorPair: one page of a cursor scan over the Redis keys of every
// node, as the storage manager answers it to the sync worker.
//
// Cursor maps a node's cursor key ("Redis<addr db:N>") to its scan cursor
// (0: that node is done); it is the caller's map, updated in place.
//
// Thread-safety: a plain value, owned by one task.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norq::models {

struct KeysCursorPair {
  std::vector<std::string> Keys;
  std::shared_ptr<std::map<std::string, uint64_t>> Cursor;
  bool Continue = false;
};

}  // namespace norq::models
