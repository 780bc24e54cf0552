// The version blocks of an API definition: VersionDefinition (every version
// is a definition of its own) and the older VersionData, where all versions
// live inside one definition as VersionInfo records.
//
// Thread-safety: plain values with no locks; the operations only read.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

// The Default value that names a definition's own version.
inline constexpr std::string_view kSelf = "self";

struct VersionDefinition {
  bool Enabled = false;
  std::string Name;
  std::string Default;
  std::string Location;
  std::string Key;
  bool StripPath = false;
  bool StripVersioningData = false;
  std::string UrlVersioningPattern;
  bool FallbackToDefault = false;
  Map<std::string, std::string> Versions;
  // The APIID of the base definition of a child version: stored, but never
  // sent to gateways.
  std::string BaseID;

  // Name when Default is exactly "self", else Default.
  std::string ResolvedDefault() const;
};
NORQ_RECORD(VersionDefinition, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name" json:"name")"), (Default, R"(bson:"default" json:"default")"),
            (Location, R"(bson:"location" json:"location")"), (Key, R"(bson:"key" json:"key")"),
            (StripPath, R"(bson:"strip_path" json:"strip_path")"),
            (StripVersioningData, R"(bson:"strip_versioning_data" json:"strip_versioning_data")"),
            (UrlVersioningPattern,
             R"(bson:"url_versioning_pattern" json:"url_versioning_pattern")"),
            (FallbackToDefault, R"(bson:"fallback_to_default" json:"fallback_to_default")"),
            (Versions, R"(bson:"versions" json:"versions")"),
            (BaseID, R"(bson:"base_id" json:"-")"));
NORQ_RECORD_EXTERN(VersionDefinition)

// The plain path lists of a version.
struct VersionPaths {
  Slice<std::string> Ignored;
  Slice<std::string> WhiteList;
  Slice<std::string> BlackList;
};
NORQ_RECORD(VersionPaths, "apidef", (Ignored, R"(bson:"ignored" json:"ignored")"),
            (WhiteList, R"(bson:"white_list" json:"white_list")"),
            (BlackList, R"(bson:"black_list" json:"black_list")"));
NORQ_RECORD_EXTERN(VersionPaths)

struct VersionInfo {
  NORQ_RECORD_SPECIAL_MEMBERS(VersionInfo);

  std::string Name;
  std::string Expires;
  // Expires parsed by whoever loads the definition; never stored or sent.
  base::Time ExpiresTs;
  VersionPaths Paths;
  bool UseExtendedPaths = false;
  ExtendedPathsSet ExtendedPaths;
  Map<std::string, std::string> GlobalHeaders;
  Slice<std::string> GlobalHeadersRemove;
  bool GlobalHeadersDisabled = false;
  Map<std::string, std::string> GlobalResponseHeaders;
  Slice<std::string> GlobalResponseHeadersRemove;
  bool GlobalResponseHeadersDisabled = false;
  bool IgnoreEndpointCase = false;
  int64_t GlobalSizeLimit = 0;
  bool GlobalSizeLimitDisabled = false;
  ReadableDuration GlobalEnforceTimeout;
  bool GlobalEnforceTimeoutDisabled = false;
  std::string OverrideTarget;

  // Whether the version has expired; an Expires text that was never parsed
  // into ExpiresTs counts as expired (and is logged).
  bool Expired() const;
  // The zero time when Expired, else ExpiresTs.
  base::Time ExpiryTime() const;
  bool GlobalHeadersEnabled() const;
  bool GlobalResponseHeadersEnabled() const;
  // UseExtendedPaths and some request (response) header injection enabled.
  bool HasEndpointReqHeader() const;
  bool HasEndpointResHeader() const;
};
NORQ_RECORD(
    VersionInfo, "apidef", (Name, R"(bson:"name" json:"name")"),
    (Expires, R"(bson:"expires" json:"expires")"), (ExpiresTs, R"(bson:"-" json:"-")"),
    (Paths, R"(bson:"paths" json:"paths")"),
    (UseExtendedPaths, R"(bson:"use_extended_paths" json:"use_extended_paths")"),
    (ExtendedPaths, R"(bson:"extended_paths" json:"extended_paths")"),
    (GlobalHeaders, R"(bson:"global_headers" json:"global_headers")"),
    (GlobalHeadersRemove, R"(bson:"global_headers_remove" json:"global_headers_remove")"),
    (GlobalHeadersDisabled, R"(bson:"global_headers_disabled" json:"global_headers_disabled")"),
    (GlobalResponseHeaders, R"(bson:"global_response_headers" json:"global_response_headers")"),
    (GlobalResponseHeadersRemove,
     R"(bson:"global_response_headers_remove" json:"global_response_headers_remove")"),
    (GlobalResponseHeadersDisabled,
     R"(bson:"global_response_headers_disabled" json:"global_response_headers_disabled")"),
    (IgnoreEndpointCase, R"(bson:"ignore_endpoint_case" json:"ignore_endpoint_case")"),
    (GlobalSizeLimit, R"(bson:"global_size_limit" json:"global_size_limit")"),
    (GlobalSizeLimitDisabled,
     R"(bson:"global_size_limit_disabled" json:"global_size_limit_disabled")"),
    (GlobalEnforceTimeout, R"(bson:"global_enforce_timeout" json:"global_enforce_timeout")"),
    (GlobalEnforceTimeoutDisabled,
     R"(bson:"global_enforce_timeout_disabled" json:"global_enforce_timeout_disabled")"),
    (OverrideTarget, R"(bson:"override_target" json:"override_target")"));
NORQ_RECORD_EXTERN(VersionInfo)

inline constexpr std::string_view kMsgCouldNotParseExpiry = "Could not parse expiry date, disallow";

struct VersionData {
  bool NotVersioned = false;
  std::string DefaultVersion;
  Map<std::string, VersionInfo> Versions;
};
NORQ_RECORD(VersionData, "apidef", (NotVersioned, R"(bson:"not_versioned" json:"not_versioned")"),
            (DefaultVersion, R"(bson:"default_version" json:"default_version")"),
            (Versions, R"(bson:"versions" json:"versions")"));
NORQ_RECORD_EXTERN(VersionData)

}  // namespace norq::gateway::apidef
