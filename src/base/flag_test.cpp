/*
 * Tests FlagSet by replaying recorded command lines and comparing whole text records, then checks
 * declaration rules directly. ReadGolden takes the set and arguments from a record's head, and
 * Render runs them through a new FlagSet and writes the record again. Any difference in printed
 * text, error, values or leftover arguments thus shows up as one string mismatch.
 */
#include "base/flag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace norq::base {
namespace {

// Each golden file, written by tools/gofixtures/flag from Go's own flag
// package, holds the flag set used, the command line, everything Go printed
// and the outcome. The test replays the command line and renders the same
// record.
struct Golden {
  std::string set;
  std::vector<std::string> args;
  // The whole file, head included, which is what Render's result must equal.
  std::string text;
};

Golden ReadGolden(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  Golden g;
  g.text = buffer.str();
  std::istringstream lines(g.text);
  std::string line;
  // Stops at the output marker, so that printed text starting with "arg: " is not taken for an
  // argument.
  while (std::getline(lines, line) && line != "--- output") {
    if (line.rfind("set: ", 0) == 0) g.set = line.substr(5);
    if (line.rfind("arg: ", 0) == 0) g.args.push_back(line.substr(5));
  }
  return g;
}

std::string Render(const Golden& g) {
  std::string out;
  FlagSet fs("vorl-norq");
  // Output is captured by reference, so out is declared before the set and outlives it.
  fs.SetOutput([&out](std::string_view text) { out += text; });
  // Ordered maps make the result lines come out by flag name, whatever the order of declaration
  // below.
  std::map<std::string, std::string*> strings;
  std::map<std::string, bool*> bools;
  std::string conf;
  if (g.set == "main") {
    fs.StringVar(&conf, "c", "./vorl_kesp.conf", "Path to the config file");
    // Both names write to conf, so the later one on the command line wins and one entry in strings
    // is enough.
    fs.StringVar(&conf, "conf", "./vorl_kesp.conf", "Path to the config file");
    strings["conf"] = &conf;
    bools["debug"] = fs.Bool("debug", false, "Enable verbose output");
  } else {
    bools["v"] = fs.Bool("v", false, "short boolean");
    bools["on"] = fs.Bool("on", true, "defaults to true");
    // This usage covers the back-quoted value name and the indenting of a second line at once.
    strings["name"] = fs.String("name", "", "a `path` to use\nsecond line");
    strings["mode"] = fs.String("mode", "fast", "a mode with a \"quoted\" default");
    strings["z"] = fs.String("z", "", "single letter string");
  }
  const Error err = fs.Parse(g.args);

  std::string r = "set: " + g.set + "\n";
  for (const auto& a : g.args) r += "arg: " + a + "\n";
  r += "--- output\n" + out + "--- result\n";
  if (!err) {
    r += "error: <nil>\n";
  } else if (err == ErrHelp) {
    // The help request is recognised by identity and recorded under its name instead of its text.
    r += "error: ErrHelp\n";
  } else {
    r += "error: " + err.Message() + "\n";
  }
  // Values and leftover arguments belong to the record only when parsing succeeded.
  if (!err) {
    for (const auto& [name, p] : strings) r += "string " + name + ": " + *p + "\n";
    for (const auto& [name, p] : bools) r += "bool " + name + ": " + (*p ? "true" : "false") + "\n";
    for (const auto& a : fs.Args()) r += "rest: " + a + "\n";
  }
  return r;
}

TEST(FlagSetTest, MatchesGoFlagPackage) {
  const std::filesystem::path dir = std::filesystem::path(NORQ_TESTDATA_DIR) / "flag";
  int seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    if (file.path().extension() != ".golden") continue;
    ++seen;
    const Golden g = ReadGolden(file.path());
    EXPECT_EQ(Render(g), g.text) << file.path().filename();
  }
  // Without this the test would pass on a directory that holds no golden files.
  EXPECT_GT(seen, 0) << "no golden files in " << dir;
}

TEST(FlagSetTest, RedefinitionIsAProgrammingError) {
  std::string out;
  FlagSet fs("vorl-norq");
  fs.SetOutput([&out](std::string_view text) { out += text; });
  fs.Bool("debug", false, "Enable verbose output");
  // The name clashes although the two flags differ in type, because both kinds share one map.
  EXPECT_THROW(fs.String("debug", "", "again"), std::logic_error);
  EXPECT_EQ(out, "vorl-norq flag redefined: debug\n");
}

TEST(FlagSetTest, DeclaringSetsDefaultsAndParsedState) {
  FlagSet fs("p");
  // A starting value other than the default shows that StringVar overwrites the variable before
  // Parse runs.
  std::string conf = "untouched";
  fs.StringVar(&conf, "c", "./vorl_kesp.conf", "Path to the config file");
  bool* on = fs.Bool("on", true, "");
  EXPECT_EQ(conf, "./vorl_kesp.conf");
  EXPECT_TRUE(*on);
  EXPECT_FALSE(fs.Parsed());
  EXPECT_FALSE(fs.Parse({}));
  EXPECT_TRUE(fs.Parsed());
}

TEST(FlagSetTest, DeclaredHelpFlagIsAnOrdinaryFlag) {
  FlagSet fs("p");
  std::string out;
  fs.SetOutput([&out](std::string_view text) { out += text; });
  bool* help = fs.Bool("help", false, "show help");
  // Declared flags are looked up before the built-in help names, so this parse succeeds and prints
  // no usage.
  EXPECT_FALSE(fs.Parse({"-help"}));
  EXPECT_TRUE(*help);
  EXPECT_EQ(out, "");
  // -h is still the built-in request for help.
  EXPECT_EQ(fs.Parse({"-h"}), ErrHelp);
}

}  // namespace
}  // namespace norq::base
