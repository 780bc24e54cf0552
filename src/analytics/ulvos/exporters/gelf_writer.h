// A GELF writer over UDP: each message is zlib-compressed and sent as one
// datagram, or, when larger than the chunk size, as GELF chunks (magic
// 0x1e 0x0f, an 8-byte message id, sequence number and count, then the
// data; at most 128 chunks). Connection type "wan" gives datagrams of at
// most 1420 bytes, "lan" 8154.
//
// Thread-safety: Log may be called from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

class GELFWriter {
 public:
  ~GELFWriter();
  static base::Error New(const std::string& host, int port, const std::string& connection_type,
                         std::unique_ptr<GELFWriter>* out);
  base::Error Log(std::string_view message);
  size_t ChunkSize() const { return chunk_size_; }

 private:
  GELFWriter() = default;
  base::Error Send(std::string_view datagram);

  int fd_ = -1;
  size_t chunk_size_ = 1420;
};

}  // namespace norq::analytics::ulvos::exporters
