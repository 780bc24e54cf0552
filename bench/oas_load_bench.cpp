// The CPU that one stored OpenAPI definition (testdata/openapi_definition.json,
// about 52 KB) costs a cold "GetApiDefinitions": its model loaded from the
// compact text the stores hand over, as PopulateOAS loads it, and that
// model written out as JSON again. One thread; the stores load an
// organisation's documents side by side, one per processor.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::models norq::encoding_json
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "models/api_definition.h"

namespace {

using norq::models::APIDefinition;

std::string StoredText() {
  std::string path = NORQ_BENCH_DATA_DIR;
  path += "/openapi_definition.json";
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text;
  if (!APIDefinition::StoredOASText(s.str(), &text)) std::abort();
  return text;
}

// No API ID, so the parsed-document cache never answers.
void Load(const std::string& text, norq::models::OASCache& cache, APIDefinition* api) {
  api->APIDefinition.IsOAS = true;
  if (auto err = api->PopulateOASFromText(text, cache)) std::abort();
}

void BM_LoadStoredOAS(benchmark::State& state) {
  const std::string text = StoredText();
  norq::models::OASCache cache(std::chrono::seconds(300), std::chrono::seconds(600));
  for (auto _ : state) {
    APIDefinition api;
    Load(text, cache, &api);
    benchmark::DoNotOptimize(api.OAS);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadStoredOAS)->Unit(benchmark::kMicrosecond);

void BM_WriteLoadedOAS(benchmark::State& state) {
  const std::string text = StoredText();
  norq::models::OASCache cache(std::chrono::seconds(300), std::chrono::seconds(600));
  APIDefinition api;
  Load(text, cache, &api);
  for (auto _ : state) {
    std::string out;
    if (auto err = api.OAS->MarshalJSON(&out)) std::abort();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WriteLoadedOAS)->Unit(benchmark::kMicrosecond);

// What each document costs the cold call: loaded, then written out once.
void BM_LoadAndWriteStoredOAS(benchmark::State& state) {
  const std::string text = StoredText();
  norq::models::OASCache cache(std::chrono::seconds(300), std::chrono::seconds(600));
  for (auto _ : state) {
    APIDefinition api;
    Load(text, cache, &api);
    std::string out;
    if (auto err = api.OAS->MarshalJSON(&out)) std::abort();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadAndWriteStoredOAS)->Unit(benchmark::kMicrosecond);

}  // namespace
