// Encoding of commands as RESP2 arrays of bulk strings.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

namespace norq::redis {

// One command: its name and arguments, binary-safe.
using Command = std::vector<std::string>;

// Appends the wire form of cmd to out.
void AppendCommand(std::string* out, const Command& cmd);

}  // namespace norq::redis
