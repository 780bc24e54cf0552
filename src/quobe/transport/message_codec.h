// MessageCodec: the encoding of the RPC envelopes on one connection's byte
// stream (after decompression), so that the server's framing, buffering and
// flushing know nothing of the typed-value format.
//
// Decoding is incremental because bytes arrive in pieces: Decode takes the
// bytes received so far and either yields one request, consuming its bytes,
// or asks for more, consuming none or only what it has fully used (such as
// type descriptions). Encoding appends one response's bytes.
//
// Thread-safety: the codec itself is shared by every connection of a
// server and must be safe to use concurrently; each decoder and encoder
// belongs to one connection and is used from one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "quobe/transport/wire_records.h"

namespace norq::quobe::transport {

// Decode's error for a message longer than the decoder's limit; nothing is
// consumed, so the caller may raise the limit and decode again.
const base::Error& ErrMessageTooLarge();

class RequestDecoder {
 public:
  virtual ~RequestDecoder() = default;
  // Decodes the next request from the front of in and drops the bytes used
  // from in. Sets *complete when out holds a request; leaves it false when
  // more bytes are needed. An error ends the stream, but for
  // ErrMessageTooLarge.
  virtual base::Error Decode(std::string_view& in, wireRequest& out, bool& complete) = 0;
  // Bounds the bytes of one message and the elements of one request's
  // collections from now on, below the decoder's own bounds, which
  // RestoreLimits brings back; a decoder without such bounds ignores both.
  virtual void SetLimits(std::size_t max_message_size, std::size_t max_elements) {
    (void)max_message_size;
    (void)max_elements;
  }
  virtual void RestoreLimits() {}
  // Bytes taken from in by Decode and held for a request not yet complete.
  virtual std::size_t Buffered() const { return 0; }
  // What the request decoded last holds in memory, estimated; 0 when the
  // decoder cannot tell.
  virtual std::size_t LastRequestSize() const { return 0; }
};

class ResponseEncoder {
 public:
  virtual ~ResponseEncoder() = default;
  // Appends the encoding of resp to out.
  virtual base::Error Encode(const wireResponse& resp, std::string& out) = 0;
};

class MessageCodec {
 public:
  virtual ~MessageCodec() = default;
  virtual std::unique_ptr<RequestDecoder> NewRequestDecoder() const = 0;
  virtual std::unique_ptr<ResponseEncoder> NewResponseEncoder() const = 0;
};

}  // namespace norq::quobe::transport
