// UpstreamAuth: how the gateway authenticates itself to the upstream
// service: basic credentials, an OAuth 2.0 client-credentials or password
// grant, or signed requests.
//
// ClientAuthData stands inline at the front of ClientCredentials and
// PasswordAuthentication in the JSON form, while the document form keeps
// it nested under "clientauthdata", as the gateways' records do. The
// classic token holders (a token source, a last token) are run-time state
// of the gateway and are never converted.
//
// Thread-safety: plain values; Fill writes the receiver, ExtractTo only
// reads it.
#pragma once

#include <string>

#include "gateway/apidef/oas/auth_source.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
// Declarations are enough here because the methods take the classic records by reference or
// pointer. Several classic records share their name with a record below, so the apidef:: and oas::
// qualifiers decide which one is meant.
struct APIDefinition;
struct ClientCredentials;
struct PasswordAuthentication;
struct UpstreamBasicAuth;
struct UpstreamOAuth;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct UpstreamBasicAuth {
  bool Enabled = false;
  // Null when the classic header holds nothing; the omitempty tags then leave the key out of both
  // forms.
  reflect::Ptr<AuthSource> Header;
  std::string Username;
  std::string Password;

  void Fill(const apidef::UpstreamBasicAuth& classic);
  void ExtractTo(apidef::UpstreamBasicAuth* classic) const;
};
// Username and Password have no omitempty, so they are written even when empty.
NORQ_RECORD(UpstreamBasicAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Header, R"(bson:"header,omitempty" json:"header,omitempty")"),
            (Username, R"(bson:"username" json:"username")"),
            (Password, R"(bson:"password" json:"password")"));
NORQ_RECORD_EXTERN(UpstreamBasicAuth)

struct ClientAuthData {
  // The one field of this record that is written even when empty; a default value is stored as
  // just { "clientId" : "" }.
  std::string ClientID;
  std::string ClientSecret;
  std::string Method;
};
NORQ_RECORD(ClientAuthData, "oas", (ClientID, R"(bson:"clientId" json:"clientId")"),
            (ClientSecret, R"(bson:"clientSecret,omitempty" json:"clientSecret,omitempty")"),
            (Method, R"(bson:"method,omitempty" json:"method,omitempty")"));
NORQ_RECORD_EXTERN(ClientAuthData)

struct ClientCredentials {
  // The type has to be qualified: the member takes the type's own name, and an unqualified use
  // would change the meaning of that name within the class.
  oas::ClientAuthData ClientAuthData;
  // Unlike the header of UpstreamBasicAuth, this one has no omitempty, so a null pointer is
  // written as null instead of being left out.
  reflect::Ptr<AuthSource> Header;
  std::string TokenURL;
  reflect::Slice<std::string> Scopes;
  reflect::Slice<std::string> ExtraMetadata;

  void Fill(const apidef::ClientCredentials& classic);
  void ExtractTo(apidef::ClientCredentials* classic) const;
};
// The bson and json tags differ on purpose for ExtraMetadata: an empty list is stored as [ ] in
// the document but left out of the JSON. Scopes is left out of both when empty. Changing a tag
// changes data that is already stored.
NORQ_RECORD(ClientCredentials, "oas", (ClientAuthData, "", Embedded),
            (Header, R"(bson:"header" json:"header")"),
            (TokenURL, R"(bson:"tokenUrl" json:"tokenUrl")"),
            (Scopes, R"(bson:"scopes,omitempty" json:"scopes,omitempty")"),
            (ExtraMetadata, R"(bson:"extraMetadata" json:"extraMetadata,omitempty")"));
NORQ_RECORD_EXTERN(ClientCredentials)

struct PasswordAuthentication {
  // Qualified for the same reason as in ClientCredentials, and embedded in the same way.
  oas::ClientAuthData ClientAuthData;
  reflect::Ptr<AuthSource> Header;
  std::string Username;
  std::string Password;
  std::string TokenURL;
  reflect::Slice<std::string> Scopes;
  reflect::Slice<std::string> ExtraMetadata;

  void Fill(const apidef::PasswordAuthentication& classic);
  void ExtractTo(apidef::PasswordAuthentication* classic) const;
};
// Scopes differs from the same field in ClientCredentials: its bson tag has no omitempty, so an
// empty list is stored here as [ ] but is left out there. The JSON form leaves it out in both
// records.
NORQ_RECORD(PasswordAuthentication, "oas", (ClientAuthData, "", Embedded),
            (Header, R"(bson:"header" json:"header")"),
            (Username, R"(bson:"username" json:"username")"),
            (Password, R"(bson:"password" json:"password")"),
            (TokenURL, R"(bson:"tokenUrl" json:"tokenUrl")"),
            (Scopes, R"(bson:"scopes" json:"scopes,omitempty")"),
            (ExtraMetadata, R"(bson:"extraMetadata" json:"extraMetadata,omitempty")"));
NORQ_RECORD_EXTERN(PasswordAuthentication)

struct UpstreamOAuth {
  bool Enabled = false;
  // Copied as it stands in both directions; nothing here checks the names against the grant blocks
  // that are present.
  reflect::Slice<std::string> AllowedAuthorizeTypes;
  // Either grant block may be null, and both may be set at once; each is converted on its own.
  reflect::Ptr<oas::ClientCredentials> ClientCredentials;
  reflect::Ptr<oas::PasswordAuthentication> PasswordAuthentication;

  void Fill(const apidef::UpstreamOAuth& classic);
  void ExtractTo(apidef::UpstreamOAuth* classic) const;
};
// The PasswordAuthentication block travels under the shorter key "password", and
// AllowedAuthorizeTypes is written even when it is empty.
NORQ_RECORD(UpstreamOAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AllowedAuthorizeTypes, R"(bson:"allowedAuthorizeTypes" json:"allowedAuthorizeTypes")"),
            (ClientCredentials,
             R"(bson:"clientCredentials,omitempty" json:"clientCredentials,omitempty")"),
            (PasswordAuthentication, R"(bson:"password,omitempty" json:"password,omitempty")"));
NORQ_RECORD_EXTERN(UpstreamOAuth)

struct UpstreamRequestSigning {
  bool Enabled = false;
  std::string SignatureHeader;
  std::string Algorithm;
  std::string KeyID;
  // Filled from the classic HeaderList. These are names of headers, unlike the AuthSource blocks
  // called Header in the other records.
  reflect::Slice<std::string> Headers;
  std::string Secret;
  std::string CertificateID;

  // The API's top-level RequestSigning record.
  void Fill(const apidef::APIDefinition& api);
  // Overwrites the whole signing record, so whatever the definition held there before is gone
  // after the call.
  void ExtractTo(apidef::APIDefinition* api) const;
};
// Only the switch is written unconditionally; a block that is on but otherwise empty comes out as
// the switch alone.
NORQ_RECORD(UpstreamRequestSigning, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (SignatureHeader,
             R"(bson:"signatureHeader,omitempty" json:"signatureHeader,omitempty")"),
            (Algorithm, R"(bson:"algorithm,omitempty" json:"algorithm,omitempty")"),
            (KeyID, R"(bson:"keyId,omitempty" json:"keyId,omitempty")"),
            (Headers, R"(bson:"headers,omitempty" json:"headers,omitempty")"),
            (Secret, R"(bson:"secret,omitempty" json:"secret,omitempty")"),
            (CertificateID, R"(bson:"certificateId,omitempty" json:"certificateId,omitempty")"));
NORQ_RECORD_EXTERN(UpstreamRequestSigning)

struct UpstreamAuth {
  // The switch of the whole section. It is copied separately from the Enabled fields of the nested
  // blocks, and neither is derived from the other.
  bool Enabled = false;
  reflect::Ptr<oas::UpstreamBasicAuth> BasicAuth;
  reflect::Ptr<oas::UpstreamOAuth> OAuth;
  // Null means signing is off: ExtractTo then clears the API's RequestSigning record.
  reflect::Ptr<UpstreamRequestSigning> RequestSigning;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;

  // Called by Fill and ExtractTo as their last step. They take the whole definition because the
  // signing settings sit outside its UpstreamAuth record.
  void fillRequestSigning(const apidef::APIDefinition& api);
  void requestSigningExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(UpstreamAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (BasicAuth, R"(bson:"basicAuth,omitempty" json:"basicAuth,omitempty")"),
            (OAuth, R"(bson:"oauth,omitempty" json:"oauth,omitempty")"),
            (RequestSigning, R"(bson:"requestSigning,omitempty" json:"requestSigning,omitempty")"));
NORQ_RECORD_EXTERN(UpstreamAuth)

}  // namespace norq::gateway::apidef::oas
