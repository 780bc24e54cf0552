// The zlib setting both directions of the stream share.
#pragma once

namespace norq::encoding::flate {

// Negative window bits select raw DEFLATE; 15 is the full 32 KiB window.
inline constexpr int kRawWindowBits = -15;

}  // namespace norq::encoding::flate
