/*
 * Connects the RPC envelopes to the gob library. Creating a GobCodec first registers the payload
 * types, so their names are known before a decoder or encoder it makes is used. Each of those owns
 * its own gob state, because a gob stream describes a type once and later messages rely on that.
 */
#include "quobe/transport/gob_codec.h"

#include <mutex>

#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "encoding/gob/errors.h"
#include "encoding/gob/registry.h"
#include "quobe/transport/panic.h"

namespace norq::quobe::transport {

namespace gob = encoding::gob;

namespace {

class GobRequestDecoder : public RequestDecoder {
 public:
  // The gob decoder keeps what it was fed until a whole message is in, so
  // every byte handed over counts as used.
  base::Error Decode(std::string_view& in, wireRequest& out, bool& complete) override {
    // One feed may hold several requests, so the caller goes on calling with an empty in until
    // complete stays false.
    decoder_.Feed(in);
    in = {};
    complete = false;
    base::Error err = decoder_.Decode(out);
    // Running out of bytes is no error here: the caller sees success with complete still false.
    if (err == gob::ErrNeedMore()) return {};
    if (base::Is(err, gob::ErrMessageTooLarge())) {
      // Carries both errors, so a caller can match the codec-neutral one without knowing gob.
      return base::Wrap(err.Message(), {err, ErrMessageTooLarge()});
    }
    if (err) return err;
    complete = true;
    return {};
  }
  void SetLimits(std::size_t max_message_size, std::size_t max_elements) override {
    decoder_.SetLimits(max_message_size, max_elements);
  }
  void RestoreLimits() override {
    decoder_.SetLimits(gob::kDefaultMaxMessageSize, gob::kDefaultMaxElements);
  }
  std::size_t Buffered() const override { return decoder_.Buffered(); }
  std::size_t LastRequestSize() const override { return decoder_.LastValueSize(); }

 private:
  gob::Decoder decoder_;
};

class GobResponseEncoder : public ResponseEncoder {
 public:
  base::Error Encode(const wireResponse& resp, std::string& out) override {
    return encoder_.Encode(resp, out);
  }

 private:
  gob::Encoder encoder_;
};

}  // namespace

base::Error RegisterWireTypes() {
  if (auto err = gob::RegisterName<reflect::Ptr<dispatcherRequest>>(kDispatcherRequestWireName))
    return err;
  return gob::RegisterName<reflect::Ptr<dispatcherResponse>>(kDispatcherResponseWireName);
}

GobCodec::GobCodec() {
  static std::once_flag once;
  // If LogPanic throws, call_once leaves the flag unset and the next GobCodec tries again.
  std::call_once(once, [] {
    if (base::Error err = RegisterWireTypes()) LogPanic("quobe: " + err.Message());
  });
}

std::unique_ptr<RequestDecoder> GobCodec::NewRequestDecoder() const {
  return std::make_unique<GobRequestDecoder>();
}

std::unique_ptr<ResponseEncoder> GobCodec::NewResponseEncoder() const {
  return std::make_unique<GobResponseEncoder>();
}

}  // namespace norq::quobe::transport
