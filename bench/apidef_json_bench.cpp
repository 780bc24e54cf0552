// Encoding and decoding 1,000 fully populated API definitions (every
// nested record set, about 17 MB of JSON). tools/gobench/apidef builds the
// same list and times Go's encoding/json on it; both print the list's size
// and SHA-256 so the inputs can be checked to be identical.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::gateway_apidef norq::encoding_json OpenSSL::Crypto norq::gateway_apidef_testing
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/testing_full_apidef.h"

namespace {

namespace json = norq::encoding::json;
namespace apidef = norq::gateway::apidef;
using Definitions = norq::reflect::Slice<apidef::APIDefinition>;

const Definitions& Built() {
  static const Definitions defs = [] {
    Definitions out;
    for (int i = 0; i < 1000; ++i) {
      std::string s = std::to_string(i);
      apidef::APIDefinition d = apidef::testing::FullAPIDefinition();
      d.Name = "Pets <v1> & co " + s;
      d.APIID = "api-" + s;
      d.Proxy.ListenPath = "/pets/" + s + "/";
      d.ListenPort = 8000 + i % 100;
      out.push_back(std::move(d));
    }
    return out;
  }();
  return defs;
}

const std::string& Input() {
  static const std::string data = [] {
    std::string out;
    if (norq::base::Error err = json::Marshal(Built(), &out)) {
      std::fprintf(stderr, "encode: %s\n", err.Message().c_str());
      std::abort();
    }
    unsigned char sum[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(out.data()), out.size(), sum);
    std::fprintf(stderr, "bytes %zu sha256 ", out.size());
    for (unsigned char c : sum) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\n");
    Definitions back;
    std::string again;
    if (json::Unmarshal(out, &back) || json::Marshal(back, &again) || again != out) {
      std::fprintf(stderr, "decoding and re-encoding does not give the input back\n");
      std::abort();
    }
    return out;
  }();
  return data;
}

void BM_DecodeDefinitions(benchmark::State& state) {
  const std::string& data = Input();
  for (auto _ : state) {
    Definitions r;
    norq::base::Error err = json::Unmarshal(data, &r);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecodeDefinitions)->Unit(benchmark::kMillisecond);

void BM_EncodeDefinitions(benchmark::State& state) {
  const Definitions& defs = Built();
  const std::string& data = Input();
  std::string out;
  for (auto _ : state) {
    norq::base::Error err = json::Marshal(defs, &out);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_EncodeDefinitions)->Unit(benchmark::kMillisecond);

}  // namespace
