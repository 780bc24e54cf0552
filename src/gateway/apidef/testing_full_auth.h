// Test support: fully populated authentication and upstream-authentication
// records, the same values the Go reference program builds (fullAuthConfig
// and the others in tools/gatewaymodels/models/apidef_auth.go), so that
// golden tests can compare the two encodings byte for byte. Change both
// sides together.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "gateway/apidef/auth.h"
#include "gateway/apidef/testing_full_versions.h"
#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef::testing {

AuthConfig FullAuthConfig(std::string name);

Map<std::string, AuthConfig> FullAuthConfigs();

ExternalOAuth FullExternalOAuth();

OpenIDOptions FullOpenIDOptions();

OAuthMeta FullOAuthMeta();

BasicAuthMeta FullBasicAuthMeta();

Slice<JWK> FullJWKs();

Scopes FullScopes();

NotificationsManager FullNotificationsManager();

RequestSigningMeta FullRequestSigningMeta();

AuthProviderMeta FullAuthProviderMeta();

SessionProviderMeta FullSessionProviderMeta();

UpstreamAuth FullUpstreamAuth();

}  // namespace norq::gateway::apidef::testing
