// The typed-value stream on RPC envelopes: encoding one envelope onto a
// stream that has already described its types, and decoding a stream of
// envelopes. tools/gobench measures Go's encoding/gob on the same values.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::encoding_gob
#include <benchmark/benchmark.h>

#include <string>

#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "encoding/gob/registry.h"
#include "encoding/gob/testing_records_test.h"

namespace {

namespace gob = norq::encoding::gob;
using namespace norq::encoding::gob::testing;  // NOLINT: the envelope records

void Register() {
  static bool done = [] {
    (void)gob::RegisterName<Ptr<dispatcherRequest>>("*quobe.dispatcherRequest");
    (void)gob::RegisterName<Ptr<dispatcherResponse>>("*quobe.dispatcherResponse");
    (void)gob::RegisterName<Ptr<DefRequest>>("*models.DefRequest");
    (void)gob::RegisterName<Ptr<KeysValuesPair>>("*models.KeysValuesPair");
    return true;
  }();
  (void)done;
}

wireRequest Request(uint64_t id) {
  auto def =
      Ptr<DefRequest>::Make(DefRequest{"5e9d9544a1dcd60001d0ed20", {"edge-eu", "edge-us"}, true});
  return wireRequest{id, Dynamic::Of(Ptr<dispatcherRequest>::Make(
                             dispatcherRequest{Dynamic::Of(def), ".GetApiDefinitions"}))};
}

wireResponse Response(uint64_t id) {
  auto kv = Ptr<KeysValuesPair>::Make();
  for (int i = 0; i < 10; ++i) {
    kv->Keys.push_back("apikey-" + std::to_string(i));
    kv->Values.push_back(std::string(64, 'v'));
  }
  return wireResponse{
      id, Dynamic::Of(Ptr<dispatcherResponse>::Make(dispatcherResponse{Dynamic::Of(kv), ""})), ""};
}

// A stream of this many envelopes is decoded per round.
constexpr int kStreamLen = 1000;

template <class T, T (*Make)(uint64_t)>
void BM_Encode(benchmark::State& state) {
  Register();
  gob::Encoder enc;
  T v = Make(1);
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (auto err = enc.Encode(v, out)) state.SkipWithError(err.Message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

template <class T, T (*Make)(uint64_t)>
void BM_Decode(benchmark::State& state) {
  Register();
  gob::Encoder enc;
  std::string stream;
  for (int i = 0; i < kStreamLen; ++i) (void)enc.Encode(Make(static_cast<uint64_t>(i)), stream);
  auto dec = std::make_unique<gob::Decoder>();
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      dec = std::make_unique<gob::Decoder>();
      dec->Feed(stream);
      left = kStreamLen;
      state.ResumeTiming();
    }
    T v;
    if (auto err = dec->Decode(v)) state.SkipWithError(err.Message().c_str());
    --left;
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Encode<wireRequest, Request>)->Name("EncodeRequest");
BENCHMARK(BM_Decode<wireRequest, Request>)->Name("DecodeRequest");
BENCHMARK(BM_Encode<wireResponse, Response>)->Name("EncodeResponse");
BENCHMARK(BM_Decode<wireResponse, Response>)->Name("DecodeResponse");

}  // namespace
