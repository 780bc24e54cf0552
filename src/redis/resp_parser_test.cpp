/*
 * Checks the decoder against whole, cut-off and malformed input, and the encoder against exact
 * bytes. A table holds the short single-reply cases; separate tests cover two replies in one
 * buffer, deep nesting and a huge array count.
 */
#include "redis/resp_parser.h"

#include <gtest/gtest.h>

#include "redis/resp_writer.h"

namespace norq::redis {
namespace {

struct Case {
  const char* name;
  std::string wire;
  ParseStatus status;
  // Compared only in rows that expect kOk; the others leave it at its default.
  Reply want;
};

TEST(ParseReply, Table) {
  // The binary row passes its length, 9, because a string built from a bare literal would end at
  // the zero byte. In the unterminated row, "cd" stands where \r\n must follow the 2 bytes "ab".
  const std::vector<Case> cases = {
      {"status", "+OK\r\n", ParseStatus::kOk, Reply::Status("OK")},
      {"error", "-ERR bad\r\n", ParseStatus::kOk, Reply::ErrorReply("ERR bad")},
      {"integer", ":-42\r\n", ParseStatus::kOk, Reply::Integer(-42)},
      {"bulk", "$5\r\nhello\r\n", ParseStatus::kOk, Reply::Bulk("hello")},
      {"binary bulk", std::string("$3\r\na\r\0\r\n", 9), ParseStatus::kOk,
       Reply::Bulk(std::string("a\r\0", 3))},
      {"empty bulk", "$0\r\n\r\n", ParseStatus::kOk, Reply::Bulk("")},
      {"nil bulk", "$-1\r\n", ParseStatus::kOk, Reply()},
      {"nil array", "*-1\r\n", ParseStatus::kOk, Reply()},
      {"nested", "*2\r\n$1\r\n0\r\n*2\r\n:1\r\n$-1\r\n", ParseStatus::kOk,
       Reply::Array({Reply::Bulk("0"), Reply::Array({Reply::Integer(1), Reply()})})},
      {"no line end", "+OK", ParseStatus::kIncomplete, {}},
      {"short bulk", "$5\r\nhel", ParseStatus::kIncomplete, {}},
      {"bulk without crlf yet", "$5\r\nhello", ParseStatus::kIncomplete, {}},
      {"short array", "*2\r\n:1\r\n", ParseStatus::kIncomplete, {}},
      {"unknown type", "!x\r\n", ParseStatus::kProtocolError, {}},
      {"bad integer", ":12a\r\n", ParseStatus::kProtocolError, {}},
      {"negative bulk", "$-2\r\n", ParseStatus::kProtocolError, {}},
      {"huge bulk", "$9999999999\r\n", ParseStatus::kProtocolError, {}},
      {"bulk not terminated", "$2\r\nabcd\r\n", ParseStatus::kProtocolError, {}},
      {"empty line", "\r\n", ParseStatus::kProtocolError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply got;
    size_t used = 0;
    std::string err;
    ASSERT_EQ(ParseReply(c.wire, &used, &got, &err), c.status) << err;
    if (c.status == ParseStatus::kOk) {
      EXPECT_EQ(got, c.want);
      // Each kOk row holds exactly one reply, so the whole wire must be used up.
      EXPECT_EQ(used, c.wire.size());
    }
  }
}

TEST(ParseReply, ConsumesOnlyTheFirstOfSeveral) {
  std::string wire = ":1\r\n+PONG\r\n";
  Reply got;
  size_t used = 0;
  std::string err;
  ASSERT_EQ(ParseReply(wire, &used, &got, &err), ParseStatus::kOk);
  EXPECT_EQ(got, Reply::Integer(1));
  // ":1\r\n" is 4 bytes; the PONG after it is left for another call.
  EXPECT_EQ(used, 4u);
}

TEST(ParseReply, RefusesDeepNesting) {
  std::string wire;
  // Runs 34 times with the limit at 32: the last header is met at depth 33, the first depth
  // refused.
  for (int i = 0; i <= kMaxReplyDepth + 1; ++i) wire += "*1\r\n";
  wire += ":1\r\n";
  Reply got;
  size_t used = 0;
  std::string err;
  EXPECT_EQ(ParseReply(wire, &used, &got, &err), ParseStatus::kProtocolError);
}

TEST(ParseReply, HugeArrayCountDoesNotAllocateAhead) {
  // A count far beyond the bytes at hand must just wait for more bytes.
  Reply got;
  size_t used = 0;
  std::string err;
  // One member parses, then the line for the second is missing, hence kIncomplete and not an
  // error.
  EXPECT_EQ(ParseReply("*2000000000\r\n:1\r\n", &used, &got, &err), ParseStatus::kIncomplete);
}

TEST(AppendCommand, BinarySafeBulkStrings) {
  std::string out;
  // The length 4 counts the \r\n inside the value, which goes out unescaped.
  AppendCommand(&out, {"SET", "k", std::string("a\r\nb", 4)});
  EXPECT_EQ(out, "*3\r\n$3\r\nSET\r\n$1\r\nk\r\n$4\r\na\r\nb\r\n");
}

}  // namespace
}  // namespace norq::redis
