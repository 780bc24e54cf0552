// Cluster key slots: CRC16 (XMODEM) of the key, or of its hash tag, mod 16384.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "redis/resp_writer.h"

namespace norq::redis {

inline constexpr int kClusterSlots = 16384;

uint16_t Crc16(std::string_view data);

// The slot of key: when the key holds "{...}" with a non-empty text between
// the first "{" and the next "}", only that text is hashed.
int KeySlot(std::string_view key);

// The slot a command must run on: that of its first key, or -1 for a
// command without keys (PING, PUBLISH, SCAN, FLUSHALL, ...), which any
// master may serve.
int CommandSlot(const Command& cmd);

}  // namespace norq::redis
