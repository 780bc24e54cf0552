// Decoding of RESP2 replies from a byte buffer.
//
// ParseReply looks at the bytes received so far: it reports a whole reply
// (and how many bytes it took), that more bytes are needed, or that the
// stream is not RESP2 at all. It never reads past the buffer, and it refuses
// lengths and nesting beyond sane limits so a broken or hostile peer cannot
// make the client allocate without bound.
//
// Thread-safety: a pure function.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "redis/reply.h"

namespace norq::redis {

enum class ParseStatus { kOk, kIncomplete, kProtocolError };

// The largest bulk string the server may send (its own limit).
inline constexpr int64_t kMaxBulkLength = 512LL * 1024 * 1024;
// Deeper nesting than any command's reply has.
inline constexpr int kMaxReplyDepth = 32;

// On kOk, *out holds the reply and *consumed the bytes it spanned; on
// kProtocolError, *error says what was wrong.
ParseStatus ParseReply(std::string_view buf, size_t* consumed, Reply* out, std::string* error);

}  // namespace norq::redis
