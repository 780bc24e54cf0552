// Writes text to standard error with plain write(2) calls, retrying on
// interrupts and short writes, so loggers can use it without stdio buffers.
//
// Thread-safety: safe from any thread; callers that need whole lines kept
// apart hold their own lock around the call.
#pragma once

#include <string_view>

namespace norq::base {

void WriteToStderr(std::string_view text);

}  // namespace norq::base
