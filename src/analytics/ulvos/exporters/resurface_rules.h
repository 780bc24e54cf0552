// ResurfaceRules: the logging rules of the Resurface client, which decide
// what of a captured request and response leaves the process. A capture
// message is a list of details, each a name ("request_header:cookie",
// "response_body", "custom_field:vorl-api-id", ...) and a value.
//
// One rule per line; blank lines and lines starting with "#" are ignored.
// Expressions are written between slashes ("\/" for a slash inside) in
// RE2 syntax, which matches in linear time whatever the captured values
// hold. A name expression must match a detail's whole name; a value
// expression must match the whole value, or with the "_found" forms any
// part of it.
//   include debug|default|strict   a named set (below)
//   /name/ remove                  drop the matching details
//   /name/ remove_if /value/       ... whose value matches
//   /name/ remove_if_found /value/
//   /name/ remove_unless /value/   ... whose value does not match
//   /name/ remove_unless_found /value/
//   /name/ replace /find/, /with/  replace every match in the values
//                                  (\1 and the like name the groups)
//   /name/ stop                    drop the whole message when a detail
//   /name/ stop_if /value/         matches, with the same forms as remove
//   /name/ stop_if_found /value/
//   /name/ stop_unless /value/
//   /name/ stop_unless_found /value/
//   sample N                       keep N percent of the messages (1-99)
//   skip_submission                keep every message from being sent
//   allow_http_url, skip_compression, copy_session_field /name/
//                                  accepted and without effect here: this
//                                  client sends to http URLs, sends
//                                  uncompressed and has no sessions
// The set "debug" keeps everything; "default" removes the credentials: the
// headers whose names speak of one (anything holding "auth", "cookie",
// "key", "token", "secret", "passw", "session", "signature" or
// "credential": Authorization, Set-Cookie, X-Api-Key, X-Auth-Token...),
// the record's API key ("custom_field:vorl-api-key") and the URL's query;
// "strict" also removes the bodies.
// Empty rules mean "include default", so that no credential is captured
// unless the operator asks for it; rules of the operator's own replace the
// default set (add "include default" to keep it). Stop rules run first, then sampling,
// then the removals and last the replacements.
//
// Thread-safety: immutable once parsed; Apply may run from several
// threads.
#pragma once

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace norq::analytics::ulvos::exporters {

struct ResurfaceDetail {
  std::string name, value;
};

class ResurfaceRules {
 public:
  // An error names the line that does not parse.
  static base::Error Parse(const std::string& text, std::shared_ptr<const ResurfaceRules>* out);

  // False when the message is dropped (stop, sampling, skip_submission).
  bool Apply(std::vector<ResurfaceDetail>* details) const;

 private:
  enum class Kind { kRemove, kStop, kReplace };
  enum class Test { kAlways, kIf, kIfFound, kUnless, kUnlessFound };
  struct Rule {
    Kind kind;
    Test test = Test::kAlways;
    std::shared_ptr<const re2::RE2> name, value;
    std::string with;  // kReplace
  };
  base::Error AddLine(const std::string& line);
  static bool Matches(const Rule& rule, const ResurfaceDetail& d);

  std::vector<Rule> rules_;
  int sample_ = 0;  // 0: every message
  bool skip_submission_ = false;
  mutable std::mutex rng_mu_;
  mutable std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace norq::analytics::ulvos::exporters
