// How keys, tokens and secrets appear in log lines.
//
// A gateway key, session key, Redis key or scan pattern is shown whole only
// when enable_key_logging is on; otherwise, like every OAuth token and
// client secret, it is cut down to "****" and its last four bytes, or to
// "--" when it has four bytes or fewer, so that no short secret is
// revealed whole.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace norq::logger {

// "****" + the last four bytes, or "--" for four bytes or fewer.
std::string MaskKey(std::string_view key);

// The key itself when enable_key_logging is on, else MaskKey(key).
std::string ShownKey(std::string_view key, bool enable_key_logging);

}  // namespace norq::logger
