// Tests of the env, file and inline stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kv/errors.h"
#include "kv/providers/env_provider.h"
#include "kv/providers/file_path.h"
#include "kv/providers/file_provider.h"
#include "kv/providers/inline_provider.h"

namespace norq::kv::providers {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT, as gtest's ASSERT macros only work in functions returning void. After a failed
// factory call the test therefore goes on with whatever p holds, possibly null.
std::shared_ptr<Provider> Make(const ProviderFactory& f, std::string_view raw) {
  std::shared_ptr<Provider> p;
  base::Error err = f(raw, &p);
  EXPECT_FALSE(err) << raw << ": " << err.Message();
  return p;
}

base::Error Get(const std::shared_ptr<Provider>& p, const std::string& key, std::string* out) {
  return p->Get(base::Background(), key, out);
}

// A provider without the Standaloner interface gives a null s, which counts as not standalone.
bool Standalone(const std::shared_ptr<Provider>& p) {
  auto s = As<Standaloner>(p);
  return s && s->IsStandalone();
}

TEST(EnvProvider, ReadsPrefixedVariables) {
  setenv("NORQKVTEST_DB_PASSWORD", "pw", 1);
  setenv("NORQKVTEST_db_password", "lower", 1);
  // A decoy for the last case: uppercasing the key "straße" must not expand ß to SS, or this value
  // would be found instead of "". The key's literal is split before its "e" because a hex escape
  // would otherwise take that letter as a further digit.
  setenv("NORQKVTEST_STRASSE", "upper-unicode", 1);
  setenv("NORQKVTEST_DIRECT", "direct", 1);
  unsetenv("NORQKVTEST_UNSET");
  struct Case {
    const char* config;
    const char* key;
    const char* want;
  } cases[] = {
      {R"({"prefix":"NORQKVTEST_","uppercase":true})", "db_password", "pw"},
      {R"({"prefix":"NORQKVTEST_"})", "db_password", "lower"},
      {R"({"prefix":"NORQKVTEST_"})", "UNSET", ""},
      {R"({"allow_no_prefix":true})", "NORQKVTEST_DIRECT", "direct"},
      {R"({"prefix":"NORQKVTEST_","uppercase":true})",
       "stra\xc3\x9f"
       "e",
       ""},
  };
  for (const Case& c : cases) {
    auto p = Make(NewEnvFactory(), c.config);
    // Starts as "x" so that the UNSET case proves Get overwrites out: an unset variable reads as
    // "" without an error.
    std::string out = "x";
    ASSERT_FALSE(Get(p, c.key, &out)) << c.config << " " << c.key;
    EXPECT_EQ(out, c.want) << c.config << " " << c.key;
    EXPECT_TRUE(Standalone(p));
  }
}

TEST(EnvProvider, UppercaseFollowsUnicode) {
  setenv("NORQKVTEST_\xc3\x89T\xc3\x89", "summer", 1);  // ÉTÉ
  auto p = Make(NewEnvFactory(), R"({"prefix":"NORQKVTEST_","uppercase":true})");
  std::string out;
  ASSERT_FALSE(Get(p, "\xc3\xa9t\xc3\xa9", &out));  // été
  EXPECT_EQ(out, "summer");
  // Go 1.19's tables are the rule: they know no upper case of U+2C5F,
  // which later Unicode versions map to U+2C2F.
  setenv("NORQKVTEST_\u2c5f", "as written", 1);
  // Both spellings are set, so a wrong mapping shows up as "upper-cased" rather than as an empty
  // value.
  setenv("NORQKVTEST_\u2c2f", "upper-cased", 1);
  ASSERT_FALSE(Get(p, "\u2c5f", &out));
  EXPECT_EQ(out, "as written");
}

TEST(EnvProvider, PrefixRequired) {
  // Neither config has a prefix or allow_no_prefix. The factory still succeeds, and the refusal
  // comes from Get.
  for (const char* config : {"", R"({"uppercase":true})"}) {
    auto p = Make(NewEnvFactory(), config);
    std::string out;
    base::Error err = Get(p, "PATH", &out);
    EXPECT_TRUE(base::Is(err, ErrPrefixRequired)) << config;
    EXPECT_EQ(err.Message(), "env: prefix is required");
  }
  std::shared_ptr<Provider> p;
  // A prefix of the wrong JSON type, by contrast, fails in the factory itself.
  EXPECT_EQ(NewEnvFactory()(R"({"prefix":5})", &p).Message(),
            "env: invalid config: json: cannot unmarshal number into Go struct field "
            "EnvConfig.prefix of type string");
}

TEST(FilePath, CleanAndConfined) {
  // CleanPath works on the text alone. In "/a/./b/../c" the "." drops out and ".." cancels "b",
  // giving "/a/c". A ".." at the root vanishes, but in the relative "a/../../b" the first one
  // cancels "a" and the second has nothing left to cancel, so it stays as "../b".
  struct Clean {
    const char* in;
    const char* out;
  } cleans[] = {{"", "."},          {"/", "/"},
                {"/a//b/", "/a/b"}, {"/a/./b/../c", "/a/c"},
                {"/../a", "/a"},    {"a/../../b", "../b"},
                {"./", "."}};
  for (const Clean& c : cleans) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
  // Confined compares whole path components: "/run/secrets" begins with the characters of "/run/s"
  // and is still outside it. The base itself counts as inside, and a trailing slash on the base
  // makes no difference.
  struct Conf {
    const char* base;
    const char* target;
    bool want;
  } confs[] = {{"/run/s", "/run/s", true},    {"/run/s", "/run/s/a/b", true},
               {"/run/s/", "/run/s/a", true}, {"/run/s", "/run/secrets", false},
               {"/run/s", "/run", false},     {"/", "/etc", true},
               {"/run/s", "relative", false}};
  for (const Conf& c : confs)
    EXPECT_EQ(Confined(c.base, c.target), c.want) << c.base << " " << c.target;
}

// Gives each test a fresh tree with a base directory "secrets", a file beside it that must stay
// out of reach, and links leading both inside and outside the base.
class FileProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep concurrent runs apart; remove_all then clears what
    // an aborted run with the same name may have left.
    root = fs::temp_directory_path() /
           ("norq-kv-file-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    base = root / "secrets";
    fs::create_directories(base / "a");
    Write(base / "db", "hunter2\r\n");
    // Only the line endings at the very end are to be stripped: the expected value keeps its space
    // and tab, "value \t".
    Write(base / "lines", "value \t\n\n\r\n\n");
    Write(base / "b", "bee");
    Write(root / "outside", "outside-secret");
    // "escape" and "up" lead out of base while their keys look harmless as text, so only resolving
    // the links reveals it. "alias" stays inside and must remain readable.
    fs::create_symlink(root / "outside", base / "escape");
    fs::create_symlink(base / "db", base / "alias");
    fs::create_symlink(root, base / "up");
    provider = Make(NewFileFactory(), std::string(R"({"base_path":")") + base.string() + "\"}");
  }
  void TearDown() override { fs::remove_all(root); }

  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path root, base;
  std::shared_ptr<Provider> provider;
};

// Dots and links are allowed as long as the result stays inside: "a/../b" reads "b", and "alias"
// reads the target "db".
TEST_F(FileProviderTest, ReadsConfinedFiles) {
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {{"db", "hunter2"},
               {"lines", "value \t"},
               {"a/../b", "bee"},
               {"alias", "hunter2"},
               {"./db", "hunter2"}};
  for (const Case& c : cases) {
    std::string out;
    base::Error err = Get(provider, c.key, &out);
    ASSERT_FALSE(err) << c.key << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.key;
  }
  EXPECT_TRUE(Standalone(provider));
}

// The keys fail for different reasons. "a/../../outside" reduces to "../outside" and counts as
// traversal by its text alone, whereas "up/outside" contains no ".." and is caught only once its
// link is resolved.
TEST_F(FileProviderTest, RefusesToLeave) {
  struct Case {
    const char* key;
    base::Error sentinel;
  } cases[] = {
      {"/etc/passwd", ErrAbsoluteRejected}, {"../outside", ErrTraversal},
      {"a/../../outside", ErrTraversal},    {"escape", ErrSymlinkEscape},
      {"up/outside", ErrSymlinkEscape},     {"", ErrFileEmptyKey},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = Get(provider, c.key, &out);
    EXPECT_TRUE(base::Is(err, c.sentinel)) << c.key << ": " << err.Message();
    // The text searched for is the outside file's content, not its name, since the symlink error
    // does name the resolved path.
    EXPECT_EQ(err.Message().find("outside-secret"), std::string::npos);
  }
  std::string out;
  EXPECT_EQ(Get(provider, "/etc/passwd", &out).Message(),
            R"(file: absolute path rejected: "/etc/passwd" (use a path relative to base_path))");
  EXPECT_EQ(Get(provider, "../x", &out).Message(), R"(file: path traversal detected: key "../x")");
  EXPECT_EQ(Get(provider, "escape", &out).Message(),
            "file: symlink escapes base_path: key \"escape\" resolved to \"" +
                (root / "outside").string() + "\"");
}

TEST_F(FileProviderTest, MissingAndUnreadable) {
  std::string out;
  base::Error err = Get(provider, "nope", &out);
  const auto* missing = base::As<KeyNotFoundError>(err);
  ASSERT_NE(missing, nullptr) << err.Message();
  EXPECT_EQ(missing->KeyPath, "nope");
  EXPECT_EQ(err.Message(), R"(key "nope" not found)");
  // A missing directory along the way counts as a missing key too, not as a failure to resolve.
  EXPECT_NE(base::As<KeyNotFoundError>(Get(provider, "a/nope/deeper", &out)), nullptr);

  // A directory resolves without trouble and fails only when read, so the error is not a
  // KeyNotFoundError.
  err = Get(provider, "a", &out);
  EXPECT_EQ(err.Message(), "file: cannot read file \"" + (base / "a").string() + "\": read " +
                               (base / "a").string() + ": is a directory");
  err = Get(provider, "db/x", &out);
  // "db" is a regular file, so nothing can lie below it, and this is reported as a resolve error
  // rather than a missing key. Only the start of the message is compared, leaving the cause after
  // it open.
  EXPECT_EQ(
      err.Message().rfind("file: cannot resolve path \"" + (base / "db/x").string() + "\": ", 0),
      0u)
      << err.Message();
}

TEST(FileFactory, Settings) {
  std::shared_ptr<Provider> p;
  base::Error err = NewFileFactory()(R"({"base_path":"secrets"})", &p);
  EXPECT_TRUE(base::Is(err, ErrBasePathNotAbsolute));
  EXPECT_EQ(err.Message(), R"(file: base_path must be an absolute path: "secrets")");
  EXPECT_EQ(NewFileFactory()(R"({"base_path":[]})", &p).Message(),
            "file: invalid config: json: cannot unmarshal array into Go struct field "
            "FileConfig.base_path of type string");
  // A relative base_path is refused by the factory, but a missing or empty one is accepted there
  // and reported by each Get, with the key in the message.
  for (const char* config : {"", R"({"base_path":""})"}) {
    p = Make(NewFileFactory(), config);
    std::string out;
    err = Get(p, "db", &out);
    EXPECT_TRUE(base::Is(err, ErrBasePathRequired));
    EXPECT_EQ(err.Message(), R"(file: base_path required: key "db" (set base_path))");
  }
}

TEST(InlineProvider, Lookups) {
  auto p = Make(NewInlineFactory(), R"({"data":{"a":"1"}})");
  std::string out;
  ASSERT_FALSE(Get(p, "a", &out));
  EXPECT_EQ(out, "1");
  EXPECT_NE(base::As<KeyNotFoundError>(Get(p, "b", &out)), nullptr);
  base::Error err = Get(p, "", &out);
  EXPECT_TRUE(base::Is(err, ErrInlineEmptyKey));
  EXPECT_EQ(err.Message(), "inline: key must not be empty");
  EXPECT_TRUE(Standalone(p));
  // A store made from empty settings answers any non-empty key as not found.
  EXPECT_NE(base::As<KeyNotFoundError>(Get(Make(NewInlineFactory(), ""), "a", &out)), nullptr);
  std::shared_ptr<Provider> bad;
  // Values must be JSON strings; the number 1 is refused instead of being converted to "1".
  EXPECT_EQ(NewInlineFactory()(R"({"data":{"a":1}})", &bad).Message(),
            "inline: invalid config: json: cannot unmarshal number into Go struct field "
            "InlineConfig.data of type string");
}

}  // namespace
}  // namespace norq::kv::providers
