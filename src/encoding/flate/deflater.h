// Deflater: the sending half of the compressed RPC stream, raw DEFLATE (no
// zlib header or trailer) at level 1, the fastest.
//
// Every Flush is a sync flush: it ends the current block on a byte boundary
// so that the peer can inflate everything written so far, which is what lets
// a batch of responses travel as soon as it is flushed.
//
// Thread-safety: one Deflater belongs to one stream; calls must not overlap.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::flate {

// The compression level of the RPC stream.
inline constexpr int kRPCLevel = 1;

class Deflater {
 public:
  explicit Deflater(int level = kRPCLevel);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses in, appending whatever output is ready to out.
  base::Error Write(std::string_view in, std::string& out);
  // Sync flush: appends the output that completes everything written so far.
  base::Error Flush(std::string& out);
  // Ends the stream with a final block; later calls fail.
  base::Error Close(std::string& out);

 private:
  base::Error Run(std::string_view in, int flush, std::string& out);

  z_stream zs_{};
  bool closed_ = false;
  base::Error init_err_;
};

}  // namespace norq::encoding::flate
