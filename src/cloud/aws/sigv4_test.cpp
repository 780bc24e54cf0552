// The signer against the signed requests of AWS's Signature Version 4 test
// suite (testdata/sigv4): each file is the request as sent and the
// Authorization header it must carry.
#include "cloud/aws/sigv4.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace norq::cloud::aws {
namespace {

// One test case: the unsigned request and the Authorization value expected for it.
struct Vector {
  SigningInput in;
  std::string authorization;
};

// Splits a file into request line, headers and payload, and keeps Authorization out of the
// headers, since the signer must not sign the value it is meant to produce.
Vector Load(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  Vector v;
  // The first empty line ends the headers; without one the whole text is request line and headers,
  // and the payload stays empty.
  size_t blank = text.find("\n\n");
  if (blank != std::string::npos) {
    v.in.payload = text.substr(blank + 2);
    text = text.substr(0, blank);
  }
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  // The first and the last space bound the target, so a target that itself contains spaces stays
  // whole.
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  v.in.method = line.substr(0, sp1);
  std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = target.find('?');
  v.in.path = target.substr(0, q);
  if (q != std::string::npos) v.in.query = target.substr(q + 1);
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    if (name == "Authorization") {
      v.authorization = value.substr(value.find_first_not_of(' '));
    } else {
      // Kept with its blanks, so that Sign has to do the trimming.
      v.in.headers.emplace_back(name, value);
    }
  }
  return v;
}

TEST(SigV4, PublishedTestSuite) {
  const Credentials creds{
      "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "", "", false, {}};
  const base::Time when = base::Time::Unix(1440938160, 0);  // 20150830T123600Z
  // Checks the time constant first, as the date enters each signature below.
  ASSERT_EQ(AmzDate(when), "20150830T123600Z");
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NORQ_TESTDATA_DIR "/sigv4")) {
    if (entry.path().extension() != ".sreq") continue;
    ++seen;
    Vector v = Load(entry.path());
    EXPECT_EQ(Sign(v.in, creds, "us-east-1", "service", when).authorization, v.authorization)
        << entry.path().filename();
  }
  // Without this the test would pass on a directory that holds no .sreq files.
  EXPECT_GT(seen, 0);
}

// Builds by hand the input SignRequest should derive and compares the signatures. Sign itself is
// pinned by the test above, so a mismatch here points to the URL split or the added headers.
TEST(SigV4, SignRequestAddsTheHeadersItSigns) {
  httpclient::Request req;
  req.method = "POST";
  req.url = "https://secretsmanager.eu-west-1.amazonaws.com:443/";
  req.body = "{}";
  req.headers = {{"Content-Type", "application/x-amz-json-1.1"}};
  const Credentials creds{"AKID", "secret", "token", "", false, {}};
  ASSERT_FALSE(
      SignRequest(&req, creds, "eu-west-1", "secretsmanager", base::Time::Unix(1440938160, 0)));
  std::map<std::string, std::string> h(req.headers.begin(), req.headers.end());
  EXPECT_EQ(h["X-Amz-Date"], "20150830T123600Z");
  EXPECT_EQ(h["X-Amz-Security-Token"], "token");
  // The default port is left out of the signed host, as the Host header
  // leaves it out.
  SigningInput in{"POST",
                  "/",
                  "",
                  {{"Content-Type", "application/x-amz-json-1.1"},
                   {"X-Amz-Date", "20150830T123600Z"},
                   {"X-Amz-Security-Token", "token"},
                   {"host", "secretsmanager.eu-west-1.amazonaws.com"}},
                  "{}"};
  EXPECT_EQ(h["Authorization"],
            Sign(in, creds, "eu-west-1", "secretsmanager", base::Time::Unix(1440938160, 0))
                .authorization);
  // The closing comma pins the end of the list, so an extra signed header that sorts after these
  // would fail the test too.
  EXPECT_NE(
      h["Authorization"].find("SignedHeaders=content-type;host;x-amz-date;x-amz-security-token,"),
      std::string::npos);
}

}  // namespace
}  // namespace norq::cloud::aws
