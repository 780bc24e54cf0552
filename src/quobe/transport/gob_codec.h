// GobCodec: the RPC envelopes on the wire as Go's encoding/gob stream, the
// format the gateways speak. Requests are wireRequest records, responses
// wireResponse records; the open-typed fields carry values under their
// registered names, the library's own "*quobe.dispatcherRequest" and
// "*quobe.dispatcherResponse" among them.
//
// Thread-safety: the codec is stateless and shared; each decoder and
// encoder it makes belongs to one connection.
#pragma once

#include "base/error.h"
#include "quobe/transport/message_codec.h"

namespace norq::quobe::transport {

// Registers the library's two payload records with the stream's name
// table. Idempotent; GobCodec calls it.
base::Error RegisterWireTypes();

class GobCodec : public MessageCodec {
 public:
  GobCodec();
  std::unique_ptr<RequestDecoder> NewRequestDecoder() const override;
  std::unique_ptr<ResponseEncoder> NewResponseEncoder() const override;
};

}  // namespace norq::quobe::transport
