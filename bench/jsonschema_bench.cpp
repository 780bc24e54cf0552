// Validations per second of a request-body schema (30 properties, nested
// arrays and objects, patterns, enums, references) with the JSON Schema
// 2020-12 validator, and the cost of compiling it. jsonschema_compare.sh
// runs ajv on the same schema and body.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::openapi3_jsonschema norq::encoding_json
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "openapi3/jsonschema/compiler.h"

namespace {

using norq::openapi3::jsonschema::Compiler;
using norq::openapi3::jsonschema::Schema;
using norq::reflect::Dynamic;

constexpr char kURI[] = "https://bench.test/schema.json";

std::string ReadFile(const char* name) {
  std::ifstream in(std::string(NORQ_BENCH_DATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Dynamic Decode(const std::string& text, bool use_number) {
  Dynamic v;
  if (auto err = norq::encoding::json::Unmarshal(text, &v, {.use_number = use_number})) {
    std::abort();
  }
  return v;
}

std::shared_ptr<const Schema> CompileSchema(const Dynamic& doc) {
  Compiler c;
  std::shared_ptr<const Schema> schema;
  if (c.AddResource(kURI, doc) || c.Compile(kURI, &schema)) std::abort();
  return schema;
}

// The body decoded keeping number texts (exact comparisons on them) or as
// float64 values, as encoding/json decodes by default.
void BM_ValidateBody(benchmark::State& state) {
  Dynamic schema_doc = Decode(ReadFile("jsonschema_request_schema.json"), true);
  Dynamic body = Decode(ReadFile("jsonschema_request_body.json"), state.range(0) != 0);
  auto schema = CompileSchema(schema_doc);
  if (schema->Validate(body)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(schema->Validate(body));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateBody)->ArgName("use_number")->Arg(1)->Arg(0);

// A body with one bad item: the quick pass fails, the error tree is built.
void BM_ValidateInvalidBody(benchmark::State& state) {
  Dynamic schema_doc = Decode(ReadFile("jsonschema_request_schema.json"), true);
  std::string text = ReadFile("jsonschema_request_body.json");
  text.replace(text.find("\"quantity\": 3"), 13, "\"quantity\": 0");
  Dynamic body = Decode(text, true);
  auto schema = CompileSchema(schema_doc);
  if (!schema->Validate(body)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(schema->Validate(body));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateInvalidBody);

// Compiling the schema from its decoded document, which the OpenAPI
// 2020-12 path does on every validation.
void BM_CompileSchema(benchmark::State& state) {
  Dynamic schema_doc = Decode(ReadFile("jsonschema_request_schema.json"), true);
  for (auto _ : state) benchmark::DoNotOptimize(CompileSchema(schema_doc));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileSchema);

}  // namespace
