// Deflater: the sending half of the compressed RPC stream, raw DEFLATE (no
// zlib header or trailer) at level 1, the fastest.
//
// Every Flush is a sync flush: it ends the current block on a byte boundary
// so that the peer can inflate everything written so far, which is what lets
// a batch of responses travel as soon as it is flushed.
//
// A large write (a whole organisation's definitions in one answer) is
// compressed in pieces on several processors at once. Each piece starts
// from the 32 KiB before it, as the peer's window holds them, and ends on a
// byte boundary, so the pieces in order are one stream to any inflater;
// the stream then goes on from the last piece's window.
//
// Thread-safety: one Deflater belongs to one stream; calls must not overlap.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::flate {

// The compression level of the RPC stream.
inline constexpr int kRPCLevel = 1;
// The size of the pieces of a large write; two pieces' worth or more is
// compressed in parallel.
inline constexpr std::size_t kPieceBytes = 1 << 20;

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
  base::Error WriteInPieces(std::string_view in, std::string& out);
  // Makes the window before the next input history (after a reset or a
  // sync flush only).
  base::Error SetHistory(std::string_view history);

  const int level_;
  z_stream zs_{};
  bool closed_ = false;
  base::Error init_err_;
};

}  // namespace norq::encoding::flate
