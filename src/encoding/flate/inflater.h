// Inflater: the receiving half of the compressed RPC stream, raw DEFLATE.
//
// It inflates whatever has arrived, so bytes up to each of the sender's sync
// flushes come out as soon as they are in. Output is produced in bounded
// steps: a stream that inflates to far more than it weighs cannot make one
// call allocate without limit.
//
// Thread-safety: one Inflater belongs to one stream; calls must not overlap.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::flate {

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates from the front of in, appending at most max_out bytes to out,
  // and drops the input it used from in. Call again while in is not empty
  // (the output limit may stop it early). Input after the end of the
  // compressed stream is an error.
  base::Error Inflate(std::string_view& in, std::string& out, size_t max_out);

  // Whether the final block has been read.
  bool Finished() const { return finished_; }

 private:
  z_stream zs_{};
  bool finished_ = false;
  base::Error init_err_;
};

}  // namespace norq::encoding::flate
