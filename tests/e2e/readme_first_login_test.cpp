// The README's first login by hand, read from README.md itself so that
// the two can never drift apart: its psql script and its redis-cli line
// run against the test servers while the real vorl-norq runs on them, and
// its gateway stand-in commands then log in and fetch the organisation's
// definitions and policies. Only the addresses of the servers differ from
// what a new user types.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_postgres_schema.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits one shell command line into words: single and double quotes,
// backslash escapes outside single quotes.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// What the README asks a new user to run.
struct FirstLogin {
  std::string sql;                                 // the psql heredoc
  std::vector<std::string> redis;                  // the redis-cli words after "redis-cli"
  std::vector<std::vector<std::string>> gateways;  // the stand-in's arguments, per command
};

FirstLogin ReadREADME() {
  std::ifstream in(std::string(NORQ_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  FirstLogin out;
  const std::vector<std::string> lines = Lines(text.str());
  std::string command;
  bool in_sql = false;
  for (const std::string& line : lines) {
    if (in_sql) {
      if (line == "SQL") {
        in_sql = false;
      } else {
        out.sql += line + "\n";
      }
      continue;
    }
    if (line.rfind("psql ", 0) == 0 && line.find("<<'SQL'") != std::string::npos) {
      in_sql = true;
      continue;
    }
    if (line.rfind("redis-cli ", 0) == 0) {
      out.redis = ShellWords(line.substr(10));
      continue;
    }
    // Gateway commands, with their continuation lines.
    if (command.empty() && line.find("go run ./rpc/gateway ") == std::string::npos) continue;
    command += line;
    if (!command.empty() && command.back() == '\\') {
      command.pop_back();
      continue;
    }
    std::vector<std::string> words = ShellWords(command);
    command.clear();
    size_t at = 0;
    while (at < words.size() && words[at] != "./rpc/gateway") at++;
    out.gateways.emplace_back(words.begin() + static_cast<long>(std::min(at + 1, words.size())),
                              words.end());
  }
  return out;
}

TEST(READMEFirstLogin, TheDocumentedCommandsLogInAndFetch) {
  if (Env("NORQ_TEST_REDIS_ADDR").empty() || Env("NORQ_TEST_PG_HOST").empty()) {
    if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR or NORQ_TEST_PG_HOST is not set";
  }
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const FirstLogin readme = ReadREADME();
  ASSERT_NE(readme.sql.find("INSERT INTO vorl_apis"), std::string::npos) << readme.sql;
  ASSERT_GE(readme.redis.size(), 3u);
  ASSERT_EQ(readme.gateways.size(), 2u);

  PostgresSchema schema("readme");
  ASSERT_TRUE(schema.Made());
  const uint16_t port = FreePort();
  std::string config = ServerConfig(port);
  config.resize(config.rfind(", \"analytics\""));
  config += R"(, "analytics": {"type": "postgres", "connection_string": ")" + schema.ScopedDSN() +
            R"("}, "forward_analytics_to_ulvo": true})";
  ServingProcess process(config);
  // "while the service runs": its migration made "vorl_apis".
  ASSERT_TRUE(WaitListening(port, std::chrono::seconds(60))) << process.Log();

  std::string output;
  ASSERT_TRUE(schema.Run(readme.sql, &output)) << readme.sql << output;
  ControlPlaneSeed redis("", Env("NORQ_TEST_REDIS_ADDR"), "");
  EXPECT_EQ(redis.Redis(readme.redis), "OK");

  std::vector<GatewayRun> runs;
  for (std::vector<std::string> args : readme.gateways) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-addr") args[i + 1] = LoopbackAddr(port);
    }
    runs.push_back(RunGateway(args));
  }
  redis.Redis({"DEL", readme.redis[1], "vorl-kesp-sessions.demo-gw"});
  ASSERT_EQ(runs[0].lines, std::vector<std::string>{"1|bool:true||"}) << process.Log();
  // Answers come back in completion order.
  std::map<std::string, std::string> answers;
  for (const std::string& line : runs[1].lines) answers[line.substr(0, 2)] = line;
  ASSERT_EQ(answers.size(), 2u) << process.Log();
  EXPECT_EQ(answers["1|"].rfind("1|string:[{", 0), 0u) << answers["1|"];
  EXPECT_NE(answers["1|"].find(R"("api_id":"demo-api")"), std::string::npos) << answers["1|"];
  EXPECT_NE(answers["2|"].find(R"("id":"demo-policy","name":"Demo policy")"), std::string::npos)
      << answers["2|"];
  EXPECT_NE(answers["2|"].find(R"("rate":100,"per":60)"), std::string::npos) << answers["2|"];
}

}  // namespace
}  // namespace norq::e2e
