/*
 * Checks the error texts of credential_process handling and one successful run. The parser is fed
 * bad documents directly, while the provider tests start a real /bin/sh and so need its echo and
 * sleep. The last test lowers the open-file limit of the whole process and has to restore it
 * before other code needs a descriptor.
 */
#include "cloud/aws/process_credentials.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace norq::cloud::aws {
namespace {

TEST(ParseProcessCredentials, RefusesBadDocumentsWithoutQuotingThem) {
  struct Case {
    const char* output;
    const char* message;
  } cases[] = {
      {"not json SECRETKEY", "ProcessProvider: credential_process printed no JSON object"},
      {R"(["SECRETKEY"])", "ProcessProvider: credential_process printed no JSON object"},
      {R"({"AccessKeyId":"A","SecretAccessKey":"SECRETKEY"})",
       "ProcessProvider: credential_process document must have Version 1"},
      {R"({"Version":2,"AccessKeyId":"A","SecretAccessKey":"SECRETKEY"})",
       "ProcessProvider: credential_process document must have Version 1"},
      {R"({"Version":1,"SecretAccessKey":"SECRETKEY"})", "ProcessProvider: missing AccessKeyId"},
      {R"({"Version":1,"AccessKeyId":"A"})", "ProcessProvider: missing SecretAccessKey"},
  };
  for (const Case& c : cases) {
    Credentials out;
    // Comparing the whole message, not just a part, proves that SECRETKEY from the input did not
    // slip into it.
    EXPECT_EQ(ParseProcessCredentials(c.output, &out).Message(), c.message) << c.output;
  }
  Credentials out;
  // Only the start is matched, because the wording after it comes from the time parser.
  EXPECT_NE(
      ParseProcessCredentials(
          R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"S","Expiration":"soon"})", &out)
          .Message()
          .find("ProcessProvider: invalid Expiration"),
      std::string::npos);
}

TEST(ProcessCredentialsProvider, RunsTheCommandThroughTheShell) {
  // Two echoes joined by && need a shell to run them; their two lines together form one JSON
  // document.
  ProcessCredentialsProvider p(
      R"(echo '{"Version":1,"AccessKeyId":"AKID","SecretAccessKey":"S","SessionToken":"T",' && )"
      R"(echo '"Expiration":"2030-01-02T03:04:05Z"}')");
  Credentials c;
  // An error converts to true when it is set, so ASSERT_FALSE here demands success.
  ASSERT_FALSE(p.Retrieve(base::Background(), &c));
  EXPECT_EQ(c.AccessKeyID, "AKID");
  EXPECT_EQ(c.SecretAccessKey, "S");
  EXPECT_EQ(c.SessionToken, "T");
  EXPECT_TRUE(c.CanExpire);
  base::Time want;
  ASSERT_FALSE(base::ParseRFC3339("2030-01-02T03:04:05Z", &want));
  EXPECT_TRUE(c.Expires.Equal(want));
}

// The first case prints a document that lacks its keys and exits with 3. The expected text shows
// that the exit status is judged first; otherwise the message would be about the missing
// AccessKeyId.
TEST(ProcessCredentialsProvider, FailuresOfTheCommand) {
  struct Case {
    const char* command;
    base::Duration timeout;
    const char* message;
  } cases[] = {
      {"echo '{\"Version\":1}'; exit 3", base::kSecond * 10,
       "ProcessProvider: credential_process exited abnormally (status 3)"},
      {"sleep 30", base::kMillisecond * 200,
       "ProcessProvider: credential_process timed out after 200ms"},
      // The shell's child keeps the pipe open; the time-out ends it too.
      {"sleep 30 & echo started", base::kMillisecond * 200,
       "ProcessProvider: credential_process timed out after 200ms"},
  };
  for (const Case& c : cases) {
    ProcessCredentialsProvider p(c.command, c.timeout);
    Credentials out;
    EXPECT_EQ(p.Retrieve(base::Background(), &out).Message(), c.message) << c.command;
  }
}

// A system call's failure reads as Go prints its errno, in lower case.
TEST(ProcessCredentialsProvider, SystemErrorsReadAsGoPrintsThem) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  // With a soft limit of 0 no new descriptor can be opened, so pipe2 fails, while those already
  // open keep working. The hard limit is left alone, which allows the soft one to be raised again.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  ProcessCredentialsProvider p("echo unused");
  Credentials out;
  const std::string message = p.Retrieve(base::Background(), &out).Message();
  // Restored before the message is checked, so that later code can open files whatever the
  // outcome.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(message, "ProcessProvider: pipe: too many open files");
}

}  // namespace
}  // namespace norq::cloud::aws
