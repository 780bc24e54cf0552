/*
 * Decides whether a version has expired and which of its header settings take effect, reading the
 * record itself and, for expiry, the current time.
 */
#include "gateway/apidef/versions.h"

#include "gateway/log/log.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(VersionDefinition)
NORQ_RECORD_INSTANCE(VersionPaths)
NORQ_RECORD_INSTANCE(VersionInfo)
NORQ_RECORD_INSTANCE(VersionData)

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(VersionInfo);

namespace {

// One enabled entry is enough; an empty list gives false.
bool AnyEnabled(const Slice<HeaderInjectionMeta>& list) {
  for (const auto& h : list) {
    if (h.Enabled()) return true;
  }
  return false;
}

}  // namespace

std::string VersionDefinition::ResolvedDefault() const { return Default == kSelf ? Name : Default; }

bool VersionInfo::Expired() const {
  // Empty text and "-1" both mean no expiry, whatever ExpiresTs holds.
  if (Expires.empty() || Expires == "-1") return false;
  // The limit itself counts as expired: a current time equal to ExpiresTs gives true.
  if (!ExpiresTs.IsZero()) return !base::Time::Now().Before(ExpiresTs);
  log::log().Error(kMsgCouldNotParseExpiry);
  return true;
}

// Expired can log, so each call here with an unparsed date writes another error line.
base::Time VersionInfo::ExpiryTime() const { return Expired() ? base::Time() : ExpiresTs; }

bool VersionInfo::GlobalHeadersEnabled() const {
  return !GlobalHeadersDisabled && (!GlobalHeaders.empty() || !GlobalHeadersRemove.empty());
}

bool VersionInfo::GlobalResponseHeadersEnabled() const {
  return !GlobalResponseHeadersDisabled &&
         (!GlobalResponseHeaders.empty() || !GlobalResponseHeadersRemove.empty());
}

bool VersionInfo::HasEndpointReqHeader() const {
  return UseExtendedPaths && AnyEnabled(ExtendedPaths.TransformHeader);
}

bool VersionInfo::HasEndpointResHeader() const {
  return UseExtendedPaths && AnyEnabled(ExtendedPaths.TransformResponseHeader);
}

}  // namespace norq::gateway::apidef
