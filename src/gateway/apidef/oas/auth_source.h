// AuthSource and AuthSources: the places a credential is read from (a
// header, cookie or query parameter name) and whether each is used.
// AuthSources stands inline in every client authentication method of the
// extension (its keys "header", "cookie" and "query" sit in the method's
// own object) and maps to the credential locations of one classic
// AuthConfig entry.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "gateway/apidef/auth.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct AuthSource;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct AuthSource {
  bool Enabled = false;
  std::string Name;

  // Upstream authentication's classic header record.
  void Fill(const apidef::AuthSource& classic);
  void ExtractTo(apidef::AuthSource* classic) const;
  // The two values of a classic credential location.
  void Fill(bool enabled, std::string name);
  void ExtractTo(bool* enabled, std::string* name) const;
};
NORQ_RECORD(AuthSource, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"));
NORQ_RECORD_EXTERN(AuthSource)

struct AuthSources {
  reflect::Ptr<AuthSource> Header;
  reflect::Ptr<AuthSource> Cookie;
  reflect::Ptr<AuthSource> Query;

  // The three locations of entry; a location neither enabled nor named is
  // left out, so a default entry gives an enabled, unnamed header only.
  void Fill(const apidef::AuthConfig& entry);
  // An absent header source disables the header (its name is kept); an
  // absent query or cookie source leaves the entry's location as it was.
  void ExtractTo(apidef::AuthConfig* entry) const;
  // An enabled, unnamed source in the slot "header", "cookie" or "query";
  // any other name changes nothing.
  void Import(std::string_view source);
};
NORQ_RECORD(AuthSources, "oas", (Header, R"(bson:"header,omitempty" json:"header,omitempty")"),
            (Cookie, R"(bson:"cookie,omitempty" json:"cookie,omitempty")"),
            (Query, R"(bson:"query,omitempty" json:"query,omitempty")"));
NORQ_RECORD_EXTERN(AuthSources)

}  // namespace norq::gateway::apidef::oas
