// The logging rules against a capture that carries credentials in its
// headers, body and URL.
#include "analytics/ulvos/exporters/resurface_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace norq::analytics::ulvos::exporters {
namespace {

// One detail per kind of place a credential can sit in: headers, query, body and custom field,
// next to harmless ones. It is returned by value because Apply edits the vector in place, so each
// caller needs a fresh copy. The expected strings below depend on this order.
std::vector<ResurfaceDetail> RulesCapture() {
  return {{"request_method", "GET"},
          {"request_url", "http://h/a?key=k1"},
          {"request_header:authorization", "Bearer t"},
          {"request_header:cookie", "c=1"},
          {"request_header:content-type", "text/plain"},
          {"request_body", "password=hunter2"},
          {"response_code", "200"},
          {"response_header:set-cookie", "s=1"},
          {"response_body", "ok secret"},
          {"custom_field:vorl-api-key", "k"}};
}

// name=value of every detail kept, in order; "dropped" for a dropped
// message.
std::string RulesOutcome(const std::string& rules) {
  // Both kinds of failure are folded into the returned string, so one table can mix kept, dropped
  // and refused outcomes. A parse error comes back as "error: " plus its message, before any
  // capture is built.
  std::shared_ptr<const ResurfaceRules> parsed;
  if (base::Error err = ResurfaceRules::Parse(rules, &parsed)) return "error: " + err.Message();
  std::vector<ResurfaceDetail> d = RulesCapture();
  // A false return from Apply means the whole message is to be dropped, whatever is left in the
  // vector.
  if (!parsed->Apply(&d)) return "dropped";
  std::string out;
  // Nothing is escaped, so a value may itself hold "=" or a space: the body reads
  // request_body=password=hunter2.
  for (const ResurfaceDetail& x : d) out += (out.empty() ? "" : " ") + x.name + "=" + x.value;
  return out;
}

TEST(ResurfaceRules, RemoveReplaceAndStop) {
  // The capture untouched, as "include debug" leaves it. It has to follow RulesCapture detail for
  // detail, with one space between two details and none at the end.
  const std::string all =
      "request_method=GET request_url=http://h/a?key=k1 request_header:authorization=Bearer t "
      "request_header:cookie=c=1 request_header:content-type=text/plain "
      "request_body=password=hunter2 response_code=200 response_header:set-cookie=s=1 "
      "response_body=ok secret custom_field:vorl-api-key=k";
  // What the default set leaves: the authorization, cookie and set-cookie headers and the API key
  // field are gone and the URL has lost its query, while the bodies stay, password included.
  const std::string noCredentials =
      "request_method=GET request_url=http://h/a request_header:content-type=text/plain "
      "request_body=password=hunter2 response_code=200 response_body=ok secret";
  // Cuts the detail and the one space after it, so it suits any detail but the last, where the
  // space before would remain; the custom_field row uses substr for that reason. A detail that is
  // not in the string makes erase throw.
  const auto without = [&](const std::string& detail) {
    std::string out = all;
    out.erase(out.find(detail), detail.size() + 1);
    return out;
  };
  // Several rows come in pairs that separate a whole match from a search. In "password=hunter2",
  // remove_if_found /password/ finds its text and removes the detail, while remove_if /password/
  // must match the entire value and so keeps it. The same holds for stop_if and stop_if_found on
  // "key=". The unless forms act when there is no match: "200" fits 2\d\d and passes, but holds no
  // 5 and is dropped.
  struct Case {
    std::string rules, want;
  } cases[] = {
      {"", noCredentials},
      {"include default", noCredentials},
      {"include debug", all},
      {"include strict",
       "request_method=GET request_url=http://h/a request_header:content-type=text/plain "
       "response_code=200"},
      {"# comments, blank lines and rules without effect here\n\ninclude debug\nallow_http_url\n"
       "skip_compression\ncopy_session_field /.*/",
       all},
      {"/request_header:.*|response_header:.*/ remove",
       "request_method=GET request_url=http://h/a?key=k1 request_body=password=hunter2 "
       "response_code=200 response_body=ok secret custom_field:vorl-api-key=k"},
      {"include debug\n/request_body/ remove_if_found /password/",
       without("request_body=password=hunter2")},
      {"include debug\n/request_body/ remove_if /password/", all},
      {"include debug\n/response_body/ remove_unless /ok.*/", all},
      {"include debug\n/response_body/ remove_unless_found /nothing/",
       without("response_body=ok secret")},
      {"include debug\n/custom_field:vorl-api-key/ remove",
       all.substr(0, all.find(" custom_field"))},
      {"include debug\n/request_body/ replace /hunter2/, /***/",
       "request_method=GET request_url=http://h/a?key=k1 request_header:authorization=Bearer t "
       "request_header:cookie=c=1 request_header:content-type=text/plain "
       "request_body=password=*** response_code=200 response_header:set-cookie=s=1 "
       "response_body=ok secret custom_field:vorl-api-key=k"},
      {R"(include debug
/response_body/ replace /(ok) (\w+)/, /\2 \1/)",
       "request_method=GET request_url=http://h/a?key=k1 request_header:authorization=Bearer t "
       "request_header:cookie=c=1 request_header:content-type=text/plain "
       "request_body=password=hunter2 response_code=200 response_header:set-cookie=s=1 "
       "response_body=secret ok custom_field:vorl-api-key=k"},
      // Rules of the operator's own replace the default set.
      {R"(/request_url/ replace /\/a/, /\/b/)",
       "request_method=GET request_url=http://h/b?key=k1 request_header:authorization=Bearer t "
       "request_header:cookie=c=1 request_header:content-type=text/plain "
       "request_body=password=hunter2 response_code=200 response_header:set-cookie=s=1 "
       "response_body=ok secret custom_field:vorl-api-key=k"},
      {"/request_url/ stop_if_found /key=/", "dropped"},
      {"/request_url/ stop_if /key=/", all},
      {"include debug\n/response_code/ stop_unless /2\\d\\d/", all},
      {"/response_code/ stop_unless_found /5/", "dropped"},
      {"/request_method/ stop", "dropped"},
      {"include debug\nskip_submission", "dropped"},
  };
  // The rule text is printed on failure, since the rows carry no other name.
  for (const Case& c : cases) EXPECT_EQ(RulesOutcome(c.rules), c.want) << c.rules;
}

// The default set keeps no header that names a credential, in requests or
// responses, and keeps the ordinary ones.
TEST(ResurfaceRules, DefaultsKeepNoCredentialHeader) {
  // Parsed once and applied to every row: the rules are const, and one Apply leaves nothing behind
  // that changes the next.
  std::shared_ptr<const ResurfaceRules> rules;
  // An Error converts to true when it holds one, so ASSERT_FALSE means that parsing succeeded.
  ASSERT_FALSE(ResurfaceRules::Parse("", &rules));
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"request_header:authorization", false},
      {"request_header:proxy-authorization", false},
      {"request_header:x-vorl-authorization", false},
      {"request_header:cookie", false},
      {"request_header:x-api-key", false},
      {"request_header:apikey", false},
      {"request_header:x-auth-token", false},
      {"request_header:x-amz-security-token", false},
      {"request_header:x-client-secret", false},
      {"request_header:x-password", false},
      {"request_header:x-session-id", false},
      {"request_header:x-signature", false},
      {"response_header:set-cookie", false},
      {"response_header:x-access-token", false},
      {"request_header:content-type", true},
      {"request_header:user-agent", true},
      {"request_header:x-forwarded-for", true},
      {"response_header:content-length", true},
      {"response_header:connection", true},
  };
  // Each message holds a single detail, so an empty vector afterwards can only mean that this
  // header was removed.
  for (const Case& c : cases) {
    std::vector<ResurfaceDetail> d{{c.name, "v"}};
    // Removing the last detail does not drop the message: Apply still returns true with an empty
    // vector.
    ASSERT_TRUE(rules->Apply(&d));
    EXPECT_EQ(!d.empty(), c.kept) << c.name;
  }
}

TEST(ResurfaceRules, RulesThatDoNotParse) {
  struct Case {
    std::string rules, want;
  } cases[] = {
      {"include nothing", "invalid rule on line 1 (include nothing): unknown rule set"},
      {"remove", "invalid rule on line 1 (remove): unknown rule"},
      {"include debug\n\n/x/ frobnicate", "invalid rule on line 3 (/x/ frobnicate): unknown rule"},
      {"/x/ remove_if", "invalid rule on line 1 (/x/ remove_if): a value expression must follow"},
      {"/(/ remove", "invalid rule on line 1 (/(/ remove): invalid expression /(/: missing ): ("},
      {"/x/ remove /y/", "invalid rule on line 1 (/x/ remove /y/): unexpected text after the rule"},
      {"/x/ replace /a/", "invalid rule on line 1 (/x/ replace /a/): replace takes /find/, /with/"},
      {R"(/x/ replace /a/, /\2/)",
       R"(invalid rule on line 1 (/x/ replace /a/, /\2/): invalid replacement /\2/: Rewrite schema requests 2 matches, but the regexp only has 0 parenthesized subexpressions.)"},
      {"sample 0", "invalid rule on line 1 (sample 0): sample takes a percentage from 1 to 99"},
      {"sample 100", "invalid rule on line 1 (sample 100): sample takes a percentage from 1 to 99"},
      {"sample x", "invalid rule on line 1 (sample x): sample takes a percentage from 1 to 99"},
      {"/unclosed remove", "invalid rule on line 1 (/unclosed remove): unknown rule"},
  };
  for (const Case& c : cases) EXPECT_EQ(RulesOutcome(c.rules), "error: " + c.want) << c.rules;
}

TEST(ResurfaceRules, SampleKeepsItsShare) {
  std::shared_ptr<const ResurfaceRules> rules;
  // "include debug" removes nothing and stops nothing, which leaves sampling as the only reason
  // for a message to be dropped.
  ASSERT_FALSE(ResurfaceRules::Parse("include debug\nsample 50", &rules));
  // The expected count is 2000 × 0.5 = 1000 with a standard deviation of about 22, so the bounds
  // of 800 and 1200 lie some nine deviations away.
  int kept = 0;
  for (int i = 0; i < 2000; ++i) {
    std::vector<ResurfaceDetail> d = RulesCapture();
    if (rules->Apply(&d)) ++kept;
  }
  // Far outside any plausible draw of a fair coin over 2000 throws.
  EXPECT_GT(kept, 800);
  EXPECT_LT(kept, 1200);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
