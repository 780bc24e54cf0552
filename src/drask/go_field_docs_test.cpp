// Comment parsing through the viewer: the descriptions Go's go/ast gives
// the fields of a source file (CommentGroup.Text, trimmed), and the
// errors go/parser prints for files it cannot parse.
#include "drask/go_field_docs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config/kesp_config.h"
#include "drask/viewer.h"

namespace norq::drask {
namespace {

// Each test gets its own temporary directory and writes the Go source to be read into it. What the
// parser sees is therefore independent of the record the viewer describes; the two meet only in
// field names.
class CommentParsing : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer
    // to a literal.
    char dir[] = "/tmp/norq-drask-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // The file goes first, as rmdir removes only empty directories; when a test has already
    // deleted it, the failed call is harmless.
    std::remove(Path().c_str());
    rmdir(dir_.c_str());
  }
  std::string Path() const { return dir_ + "/config"; }
  // The temporary stream closes at the end of the statement, so the text is written out before
  // Open reads it.
  void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }
  std::pair<std::shared_ptr<Viewer>, base::Error> Open() const {
    Config settings = ConfigOf(config_);
    settings.ParseComments = true;
    settings.Path = Path();
    return New(&settings, "VORL_NORQ_");
  }

  std::string dir_;
  config::KespConfig config_;
};

TEST_F(CommentParsing, FieldCommentsBecomeDescriptions) {
  // The text covers a comment on a type, which is not read, a directive, trailing blanks, a
  // doubled empty line and trailing comments; the one behind B must not become the comment of
  // Username.
  Write(
      "package config\n\n"
      "// KespConfig is the whole configuration.\n"
      "type KespConfig struct {\n"
      "\t// ListenPort is the RPC port.\n"
      "\tListenPort int `json:\"listen_port\"`\n"
      "\tStorage StorageOptions `json:\"storage\"` // not a doc\n"
      "\t// Security holds the secrets.\n"
      "\tSecurity struct {\n"
      "\t\t// Secret guards the admin API.\n"
      "\t\tSecret string\n"
      "\t}\n"
      "}\n\n"
      "type StorageOptions struct {\n"
      "\t//go:generate stuff\n"
      "\t// Host of the Redis server,   \n"
      "\t//\n"
      "\t//\n"
      "\t// on two paragraphs.\n"
      "\tHost string\n"
      "\t/* Port, in a block. */\n"
      "\tPort int\n"
      "\tA, B int // trailing\n"
      "\tUsername string\n"
      "}\n");
  auto [v, err] = Open();
  ASSERT_FALSE(err) << err.Message();
  struct Case {
    const char* env;
    const char* description;
  };
  const Case cases[] = {
      {"VORL_NORQ_LISTENPORT", "ListenPort is the RPC port."},
      {"VORL_NORQ_SECURITY_SECRET", "Secret guards the admin API."},
      {"VORL_NORQ_STORAGE_HOST", "Host of the Redis server,\n\non two paragraphs."},
      {"VORL_NORQ_STORAGE_PORT", "Port, in a block."},
      {"VORL_NORQ_STORAGE_USERNAME", ""},
  };
  for (const Case& c : cases) {
    const EnvVar e = v->JSONNotation(c.env);
    // A miss returns a blank entry, whose empty description would let the Username case pass, so
    // the name is checked first.
    ASSERT_EQ(e.Env, c.env);
    EXPECT_EQ(e.Description, c.description) << c.env;
  }
  httphandler::Request req;
  req.query["env"] = "VORL_NORQ_LISTENPORT";
  EXPECT_NE(v->EnvsHandler(req).body.find(R"("description":"ListenPort is the RPC port.")"),
            std::string::npos);
}

TEST_F(CommentParsing, AFileThatCannotBeParsedFailsNew) {
  const std::string p = Path();
  struct Case {
    const char* source;
    std::string want;  // go/parser's text
  };
  // Columns count bytes from 1. The opening quote after "var s = " is the ninth byte, hence 2:9,
  // and the end of the file after the seven bytes of "\tB int\n" is 3:8.
  const Case cases[] = {
      {"", p + ":1:1: expected 'package', found 'EOF'"},
      {"// doc\n", p + ":1:8: expected 'package', found 'EOF'"},
      {"package\n", p + ":1:9: expected 'IDENT', found 'EOF'"},
      {"package config\ntype A struct {\n\tB int\n", p + ":3:8: expected '}', found 'EOF'"},
      {"package config\ntype A struct { B int }\n}\n", p + ":3:1: expected declaration, found '}'"},
      {"package config\nvar s = \"abc\n", p + ":2:9: string literal not terminated"},
      {"package config\nvar x = `raw\n", p + ":2:9: raw string literal not terminated"},
      {"package config\nvar r = 'a\n", p + ":2:9: rune literal not terminated"},
      {"package config\n/* open", p + ":2:1: comment not terminated"},
      {"package config\nvar x = @\n", p + ":2:9: illegal character U+0040 '@'"},
  };
  for (const Case& c : cases) {
    Write(c.source);
    auto [v, err] = Open();
    EXPECT_EQ(v, nullptr) << c.source;
    EXPECT_EQ(err.Message(), c.want) << c.source;
  }
  // With the file gone, the error of the read must come through ParseFieldDocs and New unchanged.
  std::remove(p.c_str());
  EXPECT_EQ(Open().second.Message(), "open " + p + ": no such file or directory");
}

}  // namespace
}  // namespace norq::drask
