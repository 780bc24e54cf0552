// The heap that loaded API definitions hold, per definition, beside the
// compact text they came from: the OpenAPI document of
// testdata/openapi_definition.json as PopulateOAS leaves it (held as its
// compressed JSON and typed gateway extension, its stored generic document
// dropped, as the stores do once it is loaded), with the time one load
// takes, and the classic definition of the full test definition. glibc's
// count of bytes in use before and after, so the figures are the live heap
// only.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::models norq::encoding_json
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "models/api_definition.h"

namespace {

using norq::models::APIDefinition;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double HeapInUse() {
  malloc_trim(0);
  return static_cast<double>(mallinfo2().uordblks);
}

void BM_OpenAPIHeldBytes(benchmark::State& state) {
  const std::string text = ReadFile(std::string(NORQ_BENCH_DATA_DIR) + "/openapi_definition.json");
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double start = HeapInUse();
    const auto began = std::chrono::steady_clock::now();
    std::vector<APIDefinition> apis(n);
    norq::models::OASCache cache(std::chrono::seconds(300), std::chrono::seconds(600));
    for (int i = 0; i < n; ++i) {
      APIDefinition& api = apis[i];
      api.APIDefinition.IsOAS = true;
      api.APIDefinition.APIID = "api" + std::to_string(i);
      api.UpdatedAt = norq::reflect::Ptr<norq::base::Time>::Make(norq::base::Time::Now());
      if (auto err = norq::encoding::json::Unmarshal(text, &api.OASDoc)) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
      if (auto err = api.PopulateOAS(cache)) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
      api.OASDoc = {};
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    const double held = HeapInUse() - start;
    std::string compact;
    if (auto err = apis[0].OAS->MarshalJSON(&compact)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    state.counters["held_bytes"] = held / n;
    state.counters["text_bytes"] = static_cast<double>(compact.size());
    state.counters["held_vs_text"] = held / n / static_cast<double>(compact.size());
    state.counters["load_ms"] = took.count() / n;
  }
}
BENCHMARK(BM_OpenAPIHeldBytes)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ClassicDefinitionBytes(benchmark::State& state) {
  const std::string text = ReadFile(std::string(NORQ_BENCH_DATA_DIR) +
                                    "/../../src/gateway/apidef/testdata/api_definition_full.json");
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const double start = HeapInUse();
    std::vector<APIDefinition> apis(n);
    for (int i = 0; i < n; ++i) {
      if (auto err = norq::encoding::json::Unmarshal(text, &apis[i].APIDefinition)) {
        state.SkipWithError(err.Message().c_str());
        return;
      }
    }
    const double held = HeapInUse() - start;
    std::string compact;
    if (auto err = norq::encoding::json::Marshal(apis[0].APIDefinition, &compact)) {
      state.SkipWithError(err.Message().c_str());
      return;
    }
    state.counters["record_bytes"] = held / n;
    state.counters["text_bytes"] = static_cast<double>(compact.size());
    state.counters["record_vs_text"] = held / n / static_cast<double>(compact.size());
  }
}
BENCHMARK(BM_ClassicDefinitionBytes)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
