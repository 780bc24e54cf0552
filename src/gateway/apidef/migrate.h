// The values and errors of the definition's database encoding and
// migrations (APIDefinition::EncodeForDB, DecodeFromDB, Migrate and the
// steps beside them, implemented in db_encoding.cpp and migrate.cpp).
//
// Thread-safety: constants; the sentinel error is immutable.
#pragma once

#include <string_view>

#include "base/error.h"

namespace norq::gateway::apidef {

// MigrateVersioning of a definition whose new-style versioning is already
// in use: "not migratable - new versioning is already enabled".
extern const base::Error ErrMigrationNewVersioningEnabled;

inline constexpr std::string_view kErrNotVersionedManyVersions =
    "not migratable - if not versioned, there should be just one version info in versions map";
inline constexpr std::string_view kMsgCouldNotDecode =
    "Couldn't Decode, leaving as it may be legacy...";

// The keys of AuthConfigs, one per authentication kind.
inline constexpr std::string_view kAuthTokenType = "authToken";
inline constexpr std::string_view kJWTType = "jwt";
inline constexpr std::string_view kHMACType = "hmac";
inline constexpr std::string_view kBasicType = "basic";
inline constexpr std::string_view kCoprocessType = "coprocess";
inline constexpr std::string_view kOAuthType = "oauth";
inline constexpr std::string_view kExternalOAuthType = "externalOAuth";
inline constexpr std::string_view kOIDCType = "oidc";

// The version name a definition without a usable default version falls
// back to.
inline constexpr std::string_view kDefaultVersionName = "Default";
inline constexpr std::string_view kURLLocation = "url";
inline constexpr std::string_view kResponseBodyTransform = "response_body_transform";
inline constexpr std::string_view kGoPluginDriver = "goplugin";

}  // namespace norq::gateway::apidef
