// The JSON Schema Test Suite's required draft 2020-12 cases through the
// library's own 2020-12 path: each case's schema read as an OpenAPI Schema
// and every instance checked by VisitJSON with the 2020-12 validator on.
// Groups whose schema cannot travel that road are left out, each for a
// reason the road itself gives (see kLibraryPathSkips).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

const fs::path kLibrarySuite = NORQ_JSON_SCHEMA_SUITE_DIR;

Dynamic ReadSuiteJSON(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Dynamic v;
  auto err = encoding::json::Unmarshal(text.str(), &v);
  EXPECT_FALSE(err) << path << ": " << err.Message();
  return v;
}

const Dynamic& SuiteMember(const Dynamic& obj, const char* key) {
  static const Dynamic nil;
  const auto* o = obj.As<Dynamic::Object>();
  if (o == nullptr) return nil;
  auto it = o->find(key);
  return it == o->end() ? nil : it->second;
}

std::string SuiteText(const Dynamic& obj, const char* key) {
  const auto* s = SuiteMember(obj, key).As<std::string>();
  return s ? *s : std::string();
}

// Groups ("file/group description") that the library's road cannot carry,
// since an OpenAPI Schema holds what they need in another form:
// - a null "const" is the Schema's absent const, and an empty "enum" its
//   absent enum, both of which permit every value;
// - a subschema holding "$ref" is a reference wrapper, written as the bare
//   reference, so keywords beside the "$ref" ("maxItems", "$id", "$defs")
//   are not written.
const std::set<std::string>& LibraryPathSkips() {
  static const std::set<std::string> skips = {
      "const/const with null",
      "enum/empty enum",
      "ref/ref applies alongside sibling keywords",
      "ref/refs with relative uris and defs",
      "ref/relative refs with absolute uris and defs",
  };
  return skips;
}

// Whether the schema names a document of the suite's remote server, which
// the library's road never loads.
bool NamesRemote(const std::string& schema_text) {
  return schema_text.find("localhost:1234") != std::string::npos;
}

std::vector<std::string> LibrarySuiteFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kLibrarySuite / "tests" / "draft2020-12", ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.push_back(entry.path().stem().string());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("missing");
  return files;
}

class LibraryPathSuiteTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LibraryPathSuiteTest, Draft2020_12) {
  if (GetParam() == "missing") {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) {
      FAIL() << "JSON Schema Test Suite not found at " << kLibrarySuite;
    }
    GTEST_SKIP() << "JSON Schema Test Suite not found at " << kLibrarySuite;
  }
  Dynamic cases = ReadSuiteJSON(kLibrarySuite / "tests" / "draft2020-12" / (GetParam() + ".json"));
  const auto* list = cases.As<Dynamic::List>();
  ASSERT_NE(list, nullptr);
  const SchemaValidationOptionList on = {EnableJSONSchema2020()};
  for (const Dynamic& group : *list) {
    const std::string name = GetParam() + "/" + SuiteText(group, "description");
    if (LibraryPathSkips().contains(name)) continue;
    std::string text;
    ASSERT_FALSE(encoding::json::Marshal(SuiteMember(group, "schema"), &text));
    if (NamesRemote(text)) continue;
    // A boolean schema, or one with a boolean subschema, is no OpenAPI
    // Schema and cannot reach this road.
    Schema schema;
    if (schema.UnmarshalJSON(text)) continue;
    for (const Dynamic& test : *SuiteMember(group, "tests").As<Dynamic::List>()) {
      const bool want = *SuiteMember(test, "valid").As<bool>();
      base::Error err = schema.VisitJSON(SuiteMember(test, "data"), on);
      EXPECT_EQ(!err, want) << name << " / " << SuiteText(test, "description")
                            << (err ? "\n" + err.Message() : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JSONSchemaTestSuite, LibraryPathSuiteTest,
                         ::testing::ValuesIn(LibrarySuiteFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace norq::openapi3
