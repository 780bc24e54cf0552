// libFuzzer target: arbitrary bytes as a typed-value stream, read into the
// RPC envelopes, a record of every kind and a recursive record, and
// skipped. The decoder must return errors, never crash, hang or allocate
// beyond what the limits allow.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding/gob/decoder.h"
#include "encoding/gob/errors.h"
#include "encoding/gob/registry.h"
#include "encoding/gob/testing_records_test.h"

namespace gob = norq::encoding::gob;
namespace t = norq::encoding::gob::testing;

namespace {

void Register() {
  static bool done = [] {
    (void)gob::RegisterName<t::Ptr<t::dispatcherRequest>>("*quobe.dispatcherRequest");
    (void)gob::RegisterName<t::Ptr<t::dispatcherResponse>>("*quobe.dispatcherResponse");
    (void)gob::RegisterName<t::Ptr<t::DefRequest>>("*models.DefRequest");
    (void)gob::RegisterName<t::Ptr<t::KeysValuesPair>>("*models.KeysValuesPair");
    (void)gob::RegisterName<t::Ptr<t::Composite>>("*main.Composite");
    return true;
  }();
  (void)done;
}

template <class T>
void DecodeAll(std::string_view data) {
  gob::DecoderOptions opts;
  opts.max_message_size = 1 << 16;
  opts.max_elements = 1 << 12;
  gob::Decoder dec(opts);
  dec.Feed(data);
  for (int i = 0; i < 64; ++i) {
    T v;
    if (dec.Decode(v)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Register();
  if (size == 0) return 0;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      DecodeAll<t::wireRequest>(in);
      break;
    case 1:
      DecodeAll<t::wireResponse>(in);
      break;
    case 2:
      DecodeAll<t::Composite>(in);
      break;
    case 3:
      DecodeAll<t::Node>(in);
      break;
    default: {
      gob::Decoder dec;
      dec.Feed(in);
      for (int i = 0; i < 64 && !dec.Skip(); ++i) {
      }
    }
  }
  return 0;
}
