/*
 * Copies the upstream authentication settings between the classic definition and the section, in
 * both directions. UpstreamAuth::Fill and UpstreamAuth::ExtractTo are the entry points: they copy
 * the outer switch, then hand the nested blocks to fillBlock or extractBlock, which call the
 * block's own method. Basic and OAuth settings live under the classic UpstreamAuth record, while
 * request signing lives in the API's top-level RequestSigning record. Fill and ExtractTo mirror
 * each other field by field, so a field added to one side only is lost on a round trip.
 */
#include "gateway/apidef/oas/upstream_auth.h"

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

// These lines pair with the NORQ_RECORD_EXTERN lines of the header, one for one; a record added
// there needs its line here too.
NORQ_RECORD_INSTANCE(UpstreamBasicAuth)
NORQ_RECORD_INSTANCE(ClientAuthData)
NORQ_RECORD_INSTANCE(ClientCredentials)
NORQ_RECORD_INSTANCE(PasswordAuthentication)
NORQ_RECORD_INSTANCE(UpstreamOAuth)
NORQ_RECORD_INSTANCE(UpstreamRequestSigning)
NORQ_RECORD_INSTANCE(UpstreamAuth)

namespace {

// The pointer is passed by reference because the fill may change the pointer itself: a classic
// header with nothing set leaves no block behind.
void fillHeader(reflect::Ptr<AuthSource>& header, const apidef::AuthSource& classic) {
  fillBlock(header, [&](AuthSource& h) { h.Fill(classic); });
}

// A null header is read as an empty one, so the classic name and switch are overwritten rather
// than kept: a classic {true, "H"} ends as {false, ""}.
void extractHeader(const reflect::Ptr<AuthSource>& header, apidef::AuthSource* classic) {
  extractBlock(header, [&](const AuthSource& h) { h.ExtractTo(classic); });
}

// Both grants carry the same three client fields, so they share this helper and its inverse below,
// which keeps the two conversions alike.
void fillClientAuthData(ClientAuthData& d, const apidef::ClientAuthData& classic) {
  d.ClientID = classic.ClientID;
  d.ClientSecret = classic.ClientSecret;
  d.Method = classic.Method;
}

void extractClientAuthData(const ClientAuthData& d, apidef::ClientAuthData* classic) {
  classic->ClientID = d.ClientID;
  classic->ClientSecret = d.ClientSecret;
  classic->Method = d.Method;
}

}  // namespace

void UpstreamBasicAuth::Fill(const apidef::UpstreamBasicAuth& classic) {
  Enabled = classic.Enabled;
  Username = classic.Username;
  Password = classic.Password;
  fillHeader(Header, classic.Header);
}

void UpstreamBasicAuth::ExtractTo(apidef::UpstreamBasicAuth* classic) const {
  classic->Enabled = Enabled;
  classic->Username = Username;
  classic->Password = Password;
  extractHeader(Header, &classic->Header);
}

void ClientCredentials::Fill(const apidef::ClientCredentials& classic) {
  // Inside this method the bare name ClientAuthData means the member, which hides the type of the
  // same name.
  fillClientAuthData(ClientAuthData, classic.ClientAuthData);
  fillHeader(Header, classic.Header);
  TokenURL = classic.TokenURL;
  Scopes = classic.Scopes;
  ExtraMetadata = classic.ExtraMetadata;
}

void ClientCredentials::ExtractTo(apidef::ClientCredentials* classic) const {
  extractClientAuthData(ClientAuthData, &classic->ClientAuthData);
  extractHeader(Header, &classic->Header);
  classic->TokenURL = TokenURL;
  classic->Scopes = Scopes;
  classic->ExtraMetadata = ExtraMetadata;
}

void PasswordAuthentication::Fill(const apidef::PasswordAuthentication& classic) {
  fillClientAuthData(ClientAuthData, classic.ClientAuthData);
  fillHeader(Header, classic.Header);
  Username = classic.Username;
  Password = classic.Password;
  TokenURL = classic.TokenURL;
  Scopes = classic.Scopes;
  ExtraMetadata = classic.ExtraMetadata;
}

void PasswordAuthentication::ExtractTo(apidef::PasswordAuthentication* classic) const {
  extractClientAuthData(ClientAuthData, &classic->ClientAuthData);
  extractHeader(Header, &classic->Header);
  classic->Username = Username;
  classic->Password = Password;
  classic->TokenURL = TokenURL;
  classic->Scopes = Scopes;
  classic->ExtraMetadata = ExtraMetadata;
}

void UpstreamOAuth::Fill(const apidef::UpstreamOAuth& classic) {
  Enabled = classic.Enabled;
  AllowedAuthorizeTypes = classic.AllowedAuthorizeTypes;
  // The lambda parameter is spelled oas::ClientCredentials because the unqualified name would find
  // the member here, not the type. Both grants are filled whatever AllowedAuthorizeTypes lists.
  fillBlock(ClientCredentials,
            [&](oas::ClientCredentials& c) { c.Fill(classic.ClientCredentials); });
  fillBlock(PasswordAuthentication,
            [&](oas::PasswordAuthentication& p) { p.Fill(classic.PasswordAuthentication); });
}

void UpstreamOAuth::ExtractTo(apidef::UpstreamOAuth* classic) const {
  classic->Enabled = Enabled;
  classic->AllowedAuthorizeTypes = AllowedAuthorizeTypes;
  // A grant without a block still has its classic fields written, with empty values, so old
  // credentials do not linger in the classic record.
  extractBlock(ClientCredentials,
               [&](const oas::ClientCredentials& c) { c.ExtractTo(&classic->ClientCredentials); });
  extractBlock(PasswordAuthentication, [&](const oas::PasswordAuthentication& p) {
    p.ExtractTo(&classic->PasswordAuthentication);
  });
}

// Takes the whole definition, since the signing record is not part of the classic UpstreamAuth.
// Some names differ between the two forms: HeaderList becomes Headers, and IsEnabled becomes
// Enabled.
void UpstreamRequestSigning::Fill(const apidef::APIDefinition& api) {
  const auto& rs = api.RequestSigning;
  Enabled = rs.IsEnabled;
  SignatureHeader = rs.SignatureHeader;
  Algorithm = rs.Algorithm;
  KeyID = rs.KeyId;
  Headers = rs.HeaderList;
  Secret = rs.Secret;
  CertificateID = rs.CertificateId;
}

// Writes all seven fields even when Enabled is false, so an empty receiver also clears the secret
// and the key id.
void UpstreamRequestSigning::ExtractTo(apidef::APIDefinition* api) const {
  auto& rs = api->RequestSigning;
  rs.IsEnabled = Enabled;
  rs.SignatureHeader = SignatureHeader;
  rs.Algorithm = Algorithm;
  rs.KeyId = KeyID;
  rs.HeaderList = Headers;
  rs.Secret = Secret;
  rs.CertificateId = CertificateID;
}

void UpstreamAuth::Fill(const apidef::APIDefinition& api) {
  Enabled = api.UpstreamAuth.Enabled;
  fillBlock(BasicAuth, [&](oas::UpstreamBasicAuth& b) { b.Fill(api.UpstreamAuth.BasicAuth); });
  fillBlock(OAuth, [&](oas::UpstreamOAuth& o) { o.Fill(api.UpstreamAuth.OAuth); });
  fillRequestSigning(api);
}

void UpstreamAuth::ExtractTo(apidef::APIDefinition* api) const {
  api->UpstreamAuth.Enabled = Enabled;
  extractBlock(BasicAuth,
               [&](const oas::UpstreamBasicAuth& b) { b.ExtractTo(&api->UpstreamAuth.BasicAuth); });
  extractBlock(OAuth, [&](const oas::UpstreamOAuth& o) { o.ExtractTo(&api->UpstreamAuth.OAuth); });
  // Signing is extracted even when the section has no signing block; a signing setup already in
  // the definition is then reset, not left running.
  requestSigningExtractTo(api);
}

void UpstreamAuth::fillRequestSigning(const apidef::APIDefinition& api) {
  fillBlock(RequestSigning, [&](UpstreamRequestSigning& rs) { rs.Fill(api); });
}

void UpstreamAuth::requestSigningExtractTo(apidef::APIDefinition* api) const {
  extractBlock(RequestSigning, [&](const UpstreamRequestSigning& rs) { rs.ExtractTo(api); });
}

}  // namespace norq::gateway::apidef::oas
