// How the gateway authenticates its own requests to the upstream service:
// basic credentials or an OAuth 2.0 client-credentials or password grant.
//
// ClientAuthData is embedded without a document annotation, so JSON lifts
// its keys into the containing object while the document form nests it
// under "clientauthdata", as the gateways' records do.
//
// Thread-safety: plain values with no locks; the operations only read.
#pragma once

#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

using reflect::Dynamic;
using reflect::Slice;

struct AuthSource {
  bool Enabled = false;
  std::string Name;

  bool IsEnabled() const { return Enabled; }
  // Name when enabled, else "".
  std::string AuthKeyName() const;
};
NORQ_RECORD(AuthSource, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name" json:"name")"));
NORQ_RECORD_EXTERN(AuthSource)

struct UpstreamBasicAuth {
  bool Enabled = false;
  std::string Username;
  std::string Password;
  AuthSource Header;
};
NORQ_RECORD(UpstreamBasicAuth, "apidef", (Enabled, R"(bson:"enabled" json:"enabled,omitempty")"),
            (Username, R"(bson:"username" json:"username")"),
            (Password, R"(bson:"password" json:"password")"),
            (Header, R"(bson:"header" json:"header")"));
NORQ_RECORD_EXTERN(UpstreamBasicAuth)

struct ClientAuthData {
  std::string ClientID;
  std::string ClientSecret;
  std::string Method;
};
NORQ_RECORD(ClientAuthData, "apidef", (ClientID, R"(bson:"client_id" json:"client_id")"),
            (ClientSecret, R"(bson:"client_secret,omitempty" json:"client_secret,omitempty")"),
            (Method, R"(bson:"method,omitempty" json:"method,omitempty")"));
NORQ_RECORD_EXTERN(ClientAuthData)

struct ClientCredentials {
  apidef::ClientAuthData ClientAuthData;
  AuthSource Header;
  std::string TokenURL;
  Slice<std::string> Scopes;
  Slice<std::string> ExtraMetadata;
  // The token source a gateway builds from these settings; never stored or
  // sent.
  Dynamic TokenProvider;
};
NORQ_RECORD(ClientCredentials, "apidef", (ClientAuthData, "", Embedded),
            (Header, R"(bson:"header" json:"header")"),
            (TokenURL, R"(bson:"token_url" json:"token_url")"),
            (Scopes, R"(bson:"scopes" json:"scopes,omitempty")"),
            (ExtraMetadata, R"(bson:"extra_metadata" json:"extra_metadata,omitempty")"),
            (TokenProvider, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(ClientCredentials)

struct PasswordAuthentication {
  apidef::ClientAuthData ClientAuthData;
  AuthSource Header;
  std::string Username;
  std::string Password;
  std::string TokenURL;
  Slice<std::string> Scopes;
  Slice<std::string> ExtraMetadata;
  // The last token a gateway obtained; never stored or sent.
  Dynamic Token;
};
NORQ_RECORD(PasswordAuthentication, "apidef", (ClientAuthData, "", Embedded),
            (Header, R"(bson:"header" json:"header")"),
            (Username, R"(bson:"username" json:"username")"),
            (Password, R"(bson:"password" json:"password")"),
            (TokenURL, R"(bson:"token_url" json:"token_url")"),
            (Scopes, R"(bson:"scopes" json:"scopes,omitempty")"),
            (ExtraMetadata, R"(bson:"extra_metadata" json:"extra_metadata,omitempty")"),
            (Token, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(PasswordAuthentication)

struct UpstreamOAuth {
  bool Enabled = false;
  Slice<std::string> AllowedAuthorizeTypes;
  apidef::ClientCredentials ClientCredentials;
  apidef::PasswordAuthentication PasswordAuthentication;

  bool IsEnabled() const { return Enabled; }
};
NORQ_RECORD(UpstreamOAuth, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AllowedAuthorizeTypes,
             R"(bson:"allowed_authorize_types" json:"allowed_authorize_types")"),
            (ClientCredentials, R"(bson:"client_credentials" json:"client_credentials")"),
            (PasswordAuthentication, R"(bson:"password,omitempty" json:"password,omitempty")"));
NORQ_RECORD_EXTERN(UpstreamOAuth)

struct UpstreamAuth {
  bool Enabled = false;
  UpstreamBasicAuth BasicAuth;
  UpstreamOAuth OAuth;

  // Enabled, and basic auth or OAuth enabled.
  bool IsEnabled() const;
};
NORQ_RECORD(UpstreamAuth, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (BasicAuth, R"(bson:"basic_auth" json:"basic_auth")"),
            (OAuth, R"(bson:"oauth" json:"oauth")"));
NORQ_RECORD_EXTERN(UpstreamAuth)

}  // namespace norq::gateway::apidef
