/*
 * Maps keys and whole commands to cluster slots. CommandSlot picks out the first key by the
 * command's name, KeySlot narrows it to its hash tag, and Crc16 hashes the result.
 */
#include "redis/slot.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/ascii.h"

namespace norq::redis {

// Bitwise, high bit first, starting from 0, so an empty key lands in slot 0.
uint16_t Crc16(std::string_view data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= static_cast<uint16_t>(c) << 8;
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

int KeySlot(std::string_view key) {
  size_t open = key.find('{');
  if (open != std::string_view::npos) {
    size_t close = key.find('}', open + 1);
    // For "{user1000}.following", open is 0 and close is 9, so the 8 characters from index 1 are
    // hashed.
    if (close != std::string_view::npos && close > open + 1) {
      key = key.substr(open + 1, close - open - 1);
    }
  }
  return Crc16(key) % kClusterSlots;
}

namespace {

// Entries must be upper case, since CommandSlot folds the name before searching.
constexpr std::array<std::string_view, 17> kKeyless = {
    "ASKING",  "CLIENT",    "CLUSTER", "COMMAND", "CONFIG", "DBSIZE",
    "ECHO",    "FLUSHALL",  "FLUSHDB", "INFO",    "KEYS",   "PING",
    "PUBLISH", "RANDOMKEY", "SCAN",    "SCRIPT",  "TIME"};

}  // namespace

int CommandSlot(const Command& cmd) {
  if (cmd.empty()) return -1;
  const std::string name = base::ToUpperASCII(cmd[0]);
  if (std::find(kKeyless.begin(), kKeyless.end(), name) != kKeyless.end()) return -1;
  size_t pos = 1;
  // The arguments are script, key count, keys, so the first key is at index 3.
  if (name == "EVAL" || name == "EVALSHA") {
    if (cmd.size() < 3 || cmd[2] == "0") return -1;
    pos = 3;
  }
  return pos < cmd.size() ? KeySlot(cmd[pos]) : -1;
}

}  // namespace norq::redis
