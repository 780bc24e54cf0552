// The JSON Schema Test Suite's required draft 2020-12 cases, one test per
// file of the suite, each case compiled on its own with the suite's remote
// documents added as resources under http://localhost:1234/.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "openapi3/jsonschema/compiler.h"

namespace norq::openapi3::jsonschema {
namespace {

namespace fs = std::filesystem;
using reflect::Dynamic;

const fs::path kSuite = NORQ_JSON_SCHEMA_SUITE_DIR;
// Every group registers its schema under this same URI, which works because each group gets a
// compiler of its own.
constexpr char kRootURI[] = "https://suite.test/schema.json";

Dynamic ReadJSON(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Dynamic v;
  // A decoding error is recorded without stopping, and v is returned anyway; callers have to check
  // what they got.
  auto err = encoding::json::Unmarshal(text.str(), &v, {.use_number = true});
  EXPECT_FALSE(err) << path << ": " << err.Message();
  return v;
}

const std::map<std::string, Dynamic>& Remotes() {
  // Read from disk once, on first use, and then shared by all groups of all test instances in the
  // process.
  static const std::map<std::string, Dynamic> remotes = [] {
    std::map<std::string, Dynamic> m;
    fs::path dir = kSuite / "remotes";
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      // The path below "remotes" with forward slashes on every platform, as it becomes the tail of
      // a URI.
      std::string rel = fs::relative(entry.path(), dir).generic_string();
      m.emplace("http://localhost:1234/" + rel, ReadJSON(entry.path()));
    }
    return m;
  }();
  return remotes;
}

std::vector<std::string> SuiteFiles() {
  std::vector<std::string> files;
  fs::path dir = kSuite / "tests" / "draft2020-12";
  std::error_code ec;
  // With the error_code overload a missing directory yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") {
      files.push_back(entry.path().stem().string());
    }
  }
  // Directory order is unspecified; sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  // The placeholder keeps one test instance alive, so that an absent suite is reported as a skip
  // or a failure.
  if (files.empty()) files.push_back("missing");
  return files;
}

// The string under key, or an empty one when the key is absent or holds another type. obj must be
// an object, and the result may point into it.
const std::string& Text(const Dynamic& obj, const char* key) {
  static const std::string none;
  const auto* o = obj.As<Dynamic::Object>();
  auto it = o->find(key);
  const auto* s = it == o->end() ? nullptr : it->second.As<std::string>();
  return s ? *s : none;
}

// Like Text, but for any value: an absent key gives a shared default Dynamic.
const Dynamic& Member(const Dynamic& obj, const char* key) {
  static const Dynamic nil;
  const auto* o = obj.As<Dynamic::Object>();
  auto it = o->find(key);
  return it == o->end() ? nil : it->second;
}

class SuiteTest : public testing::TestWithParam<std::string> {};

TEST_P(SuiteTest, Draft2020_12) {
  if (GetParam() == "missing") {
    // Setting this variable turns the skip into a failure, for environments where the suite has to
    // be present.
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) {
      FAIL() << "JSON Schema Test Suite not found at " << kSuite;
    }
    GTEST_SKIP() << "JSON Schema Test Suite not found at " << kSuite;
  }
  Dynamic cases = ReadJSON(kSuite / "tests" / "draft2020-12" / (GetParam() + ".json"));
  const auto* list = cases.As<Dynamic::List>();
  ASSERT_NE(list, nullptr);
  int checked = 0;
  for (const Dynamic& group : *list) {
    const std::string& description = Text(group, "description");
    Compiler compiler;
    compiler.SetDefaultDraft(Draft::k2020_12);
    for (const auto& [uri, doc] : Remotes()) ASSERT_FALSE(compiler.AddResource(uri, doc));
    ASSERT_FALSE(compiler.AddResource(kRootURI, Member(group, "schema")));
    std::shared_ptr<const Schema> schema;
    if (auto err = compiler.Compile(kRootURI, &schema)) {
      ADD_FAILURE() << description << ": does not compile: " << err.Message();
      // The failure is recorded and the remaining groups of the file still run.
      continue;
    }
    for (const Dynamic& test : *Member(group, "tests").As<Dynamic::List>()) {
      bool want = *Member(test, "valid").As<bool>();
      base::Error err = schema->Validate(Member(test, "data"));
      // An empty error means the data was accepted, so its negation is the verdict to hold against
      // "valid".
      EXPECT_EQ(!err, want) << description << " / " << Text(test, "description")
                            << (err ? "\n" + err.Message() : "");
      ++checked;
    }
  }
  // Keeps a file from passing when none of its cases ran.
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(JSONSchemaTestSuite, SuiteTest, testing::ValuesIn(SuiteFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           // GoogleTest allows only letters, digits and underscores in parameter
                           // names, so "a-b" becomes "a_b".
                           for (char c : info.param) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace norq::openapi3::jsonschema
