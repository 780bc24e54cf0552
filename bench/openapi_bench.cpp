// Loading and validating a 1 MB OpenAPI 3.0 document beside the plain JSON
// decode of the same text, and validating request bodies against one of its
// schemas with the OpenAPI value validator. openapi_compare.sh runs ajv on
// the same schema and body.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::openapi3 norq::encoding_json
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "openapi3/loader.h"
#include "openapi3/openapi3.h"
#include "openapi3/schema.h"

namespace {

using norq::openapi3::Loader;
using norq::openapi3::T;
using norq::reflect::Dynamic;
using norq::reflect::Ptr;

constexpr size_t kDocumentBytes = 1 << 20;
constexpr int kBodies = 100000;

std::string ReadFile(const char* name) {
  std::ifstream in(std::string(NORQ_BENCH_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Components holding the order schema and one schema per resource, and
// per resource a path with a GET (path and query parameters, a response
// referring to the resource) and a POST taking an order; resources are
// added until the text reaches 1 MB.
std::string BuildDocument() {
  std::string schemas = "\"Order\":" + ReadFile("openapi_order_schema.json");
  std::string paths;
  for (int i = 0; schemas.size() + paths.size() < kDocumentBytes; ++i) {
    std::string n = std::to_string(i);
    schemas += ",\"Thing" + n + R"(":{"type":"object","required":["id"],"properties":{
      "id":{"type":"string","format":"uuid"},
      "name":{"type":"string","maxLength":100,"pattern":"^[A-Za-z ]+$"},
      "count":{"type":"integer","format":"int32","minimum":0},
      "price":{"type":"number","minimum":0,"multipleOf":0.01},
      "tags":{"type":"array","items":{"type":"string"}}},
      "example":{"id":"6f1c","name":"Thing","count":3,"price":9.99,"tags":["a"]}})";
    if (i) paths += ',';
    paths += "\"/things" + n + R"(/{id}":{
      "get":{"operationId":"getThing)" +
             n + R"(","parameters":[
        {"name":"id","in":"path","required":true,"schema":{"type":"string"}},
        {"name":"limit","in":"query","schema":{"type":"integer","minimum":1},"example":10}],
       "responses":{"200":{"description":"ok","content":{"application/json":{
         "schema":{"$ref":"#/components/schemas/Thing)" +
             n + R"("}}}}}},
      "post":{"operationId":"order)" +
             n + R"(","parameters":[
        {"name":"id","in":"path","required":true,"schema":{"type":"string"}}],
       "requestBody":{"content":{"application/json":{
         "schema":{"$ref":"#/components/schemas/Order"}}}},
       "responses":{"201":{"description":"created"}}}})";
  }
  return R"({"openapi":"3.0.3","info":{"title":"bench","version":"1"},"components":{"schemas":{)" +
         schemas + "}},\"paths\":{" + paths + "}}";
}

Ptr<T> Load(const std::string& text) {
  Loader loader;
  Ptr<T> doc;
  if (auto err = loader.LoadFromData(text, &doc)) std::abort();
  return doc;
}

void BM_LoadAndValidateDocument(benchmark::State& state) {
  const std::string text = BuildDocument();
  if (Load(text)->Validate(norq::base::Background())) std::abort();
  for (auto _ : state) {
    Ptr<T> doc = Load(text);
    benchmark::DoNotOptimize(doc->Validate(norq::base::Background()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadAndValidateDocument)->Unit(benchmark::kMillisecond);

// The same text decoded by encoding/json into a free-form value: the floor
// the load is measured against.
void BM_DecodeDocument(benchmark::State& state) {
  const std::string text = BuildDocument();
  for (auto _ : state) {
    Dynamic v;
    if (norq::encoding::json::Unmarshal(text, &v)) std::abort();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond);

// 100,000 bodies per iteration, decoded as encoding/json decodes them.
void BM_ValidateBodies(benchmark::State& state) {
  Ptr<T> doc = Load(BuildDocument());
  const auto& schema = *doc->Components->Schemas.find("Order")->second->Value;
  Dynamic body;
  if (norq::encoding::json::Unmarshal(ReadFile("openapi_order_body.json"), &body)) std::abort();
  if (schema.VisitJSON(body)) std::abort();
  for (auto _ : state) {
    for (int i = 0; i < kBodies; ++i) benchmark::DoNotOptimize(schema.VisitJSON(body));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBodies);
}
BENCHMARK(BM_ValidateBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

// A body that fails late in the walk (its status is not in the enum), so
// the verdict walk runs almost to the end before the full visit builds the
// report.
void BM_ValidateFailingBodies(benchmark::State& state) {
  Ptr<T> doc = Load(BuildDocument());
  const auto& schema = *doc->Components->Schemas.find("Order")->second->Value;
  std::string text = ReadFile("openapi_order_body.json");
  const std::string paid = "\"status\": \"paid\"";
  text.replace(text.find(paid), paid.size(), "\"status\": \"lost\"");
  Dynamic body;
  if (norq::encoding::json::Unmarshal(text, &body)) std::abort();
  if (!schema.VisitJSON(body)) std::abort();
  for (auto _ : state) {
    for (int i = 0; i < kBodies / 10; ++i) benchmark::DoNotOptimize(schema.VisitJSON(body));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * (kBodies / 10));
}
BENCHMARK(BM_ValidateFailingBodies)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
