/*
 * Calls ProfileHandler directly, without a server, and checks both sides of its time limit. The
 * refused cases return before any sampling starts; the accepted one really profiles for a second,
 * so it blocks the test that long.
 */
#include "adminhttp/cpu_profiler.h"

#include <gtest/gtest.h>

#include <chrono>

namespace norq::adminhttp {
namespace {

using std::chrono::seconds;

// The name must match exactly, case included; a missing header gives "", which differs from each
// value expected below.
std::string Header(const httphandler::Response& r, const std::string& name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "";
}

// A profile longer than the server's write time-out is refused as Go's
// handler refuses it; seconds that do not parse mean 30.
TEST(ProfileHandler, RefusesMoreSecondsThanTheWriteTimeout) {
  struct Case {
    std::string query;  // "" sends none
    seconds write_timeout;
  };
  // "2" and "31" exceed their limits as parsed, and so does the largest int64. The last four are
  // absent, overflowing, not a number or negative: each becomes 30 seconds, which exceeds 10.
  const Case cases[] = {
      {"2", seconds(1)},
      {"31", seconds(30)},
      {"9223372036854775807", seconds(30)},
      {"", seconds(10)},
      {"99999999999999999999", seconds(10)},
      {"x", seconds(10)},
      {"-5", seconds(10)},
  };
  for (const Case& c : cases) {
    httphandler::Request req;
    req.path = "/debug/pprof/profile";
    if (!c.query.empty()) req.query["seconds"] = c.query;
    req.write_timeout = c.write_timeout;
    const httphandler::Response r = ProfileHandler(req);
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_EQ(r.body, "profile duration exceeds server's WriteTimeout\n") << c.query;
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8") << c.query;
    EXPECT_EQ(Header(r, "X-Go-Pprof"), "1") << c.query;
    EXPECT_EQ(Header(r, "X-Content-Type-Options"), "nosniff") << c.query;
  }
}

// One second against a limit of one second is not more than the limit, so the profile runs; the
// 990 ms bound leaves 10 ms of slack.
TEST(ProfileHandler, ProfilesAsLongAsTheWriteTimeout) {
  httphandler::Request req;
  req.path = "/debug/pprof/profile";
  req.query["seconds"] = "1";
  req.write_timeout = seconds(1);
  const auto begin = std::chrono::steady_clock::now();
  const httphandler::Response r = ProfileHandler(req);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(990));
  EXPECT_EQ(Header(r, "Content-Disposition"), "attachment; filename=\"profile\"");
}

}  // namespace
}  // namespace norq::adminhttp
