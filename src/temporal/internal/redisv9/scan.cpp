/*
 * Reads key names from one Redis node with SCAN. ScanPage sends one command and hands back the
 * cursor for the next, and ScanAll feeds that cursor in again until the server returns 0.
 */
#include "temporal/internal/redisv9/scan.h"

#include <charconv>

namespace norq::temporal::internal::redisv9 {

base::Error ScanPage(redis::Client& node, redis::Deadline deadline, uint64_t cursor,
                     const std::string& pattern, int64_t count, std::vector<std::string>* keys,
                     uint64_t* next) {
  redis::Command cmd{"SCAN", std::to_string(cursor)};
  if (!pattern.empty()) cmd.insert(cmd.end(), {"MATCH", pattern});
  if (count > 0) cmd.insert(cmd.end(), {"COUNT", std::to_string(count)});
  redis::Reply r;
  if (base::Error err = node.Do(cmd, deadline, &r)) return err;
  if (!r.IsArray() || r.elements.size() != 2 || !r.elements[1].IsArray()) {
    return base::New("redis: unexpected SCAN reply");
  }
  const std::string& c = r.elements[0].str;
  // from_chars stops at the first non-digit, so "12x" parses as 12 with ptr short of the end,
  // which the next check rejects. An empty cursor fails through ec.
  auto [ptr, ec] = std::from_chars(c.data(), c.data() + c.size(), *next);
  if (ec != std::errc() || ptr != c.data() + c.size()) {
    return base::New("redis: invalid SCAN cursor " + c);
  }
  for (redis::Reply& k : r.elements[1].elements) keys->push_back(std::move(k.str));
  return base::Error();
}

base::Error ScanAll(redis::Client& node, redis::Deadline deadline, const std::string& pattern,
                    std::vector<std::string>* keys) {
  uint64_t cursor = 0;
  do {
    // The cursor is passed by value as well as by address, so the command uses the old value
    // before the new one is stored. SCAN may return a key twice, and duplicates are kept. On an
    // error, keys from earlier pages stay in the vector.
    if (base::Error err = ScanPage(node, deadline, cursor, pattern, 0, keys, &cursor)) {
      return err;
    }
  } while (cursor != 0);
  return base::Error();
}

std::string NodeCursorKey(const redis::Client& node) {
  return "Redis<" + node.Addr() + " db:" + std::to_string(node.DB()) + ">";
}

}  // namespace norq::temporal::internal::redisv9
