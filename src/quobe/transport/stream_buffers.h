// The buffering that both ends of an RPC stream default to: the bytes of
// each read and write buffer, and how long a written message may wait in
// them for others (below 0: it goes out as soon as no further one is
// ready). A server's or client's setting of 0 or less takes these.
//
// Thread-safety: constants.
#pragma once

#include "base/duration.h"

namespace norq::quobe::transport {

inline constexpr int kDefaultBufferSize = 65536;
inline constexpr base::Duration kDefaultFlushDelay{-1};

}  // namespace norq::quobe::transport
