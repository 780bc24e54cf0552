// XVorlAPIGateway: the gateway extension "x-vorl-api-gateway" of a
// definition document, with its API-level settings (Info, State,
// Versioning), and the conversion of the whole extension to and from the
// classic definition, section by section.
//
// The extension decodes block by block ("info", "upstream", "server",
// "middleware", "errorOverrides"). A block that fails to decode (a value
// of the wrong kind, a duration given as a number) is kept as the JSON it
// was read with and written back unchanged, and the failure is logged with
// the API and the block: a stored definition must never lose a block, and
// with it its authentication settings, because one value in another block
// was mistyped. The typed member of such a block stays empty; conversions
// must consult UndecodedBlocks before trusting it.
//
// Thread-safety: plain values. Fill writes the extension and must not run
// while another task reads it; ExtractTo only reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/error_overrides.h"
#include "gateway/apidef/oas/middleware.h"
#include "gateway/apidef/oas/server.h"
#include "gateway/apidef/oas/upstream.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct State {
  bool Active = false;
  bool Internal = false;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(State, "oas", (Active, R"(bson:"active" json:"active")"),
            (Internal, R"(bson:"internal,omitempty" json:"internal,omitempty")"));
NORQ_RECORD_EXTERN(State)

// One version and the API that serves it.
struct VersionToID {
  std::string Name;
  std::string ID;
};
NORQ_RECORD(VersionToID, "oas", (Name, R"(bson:"name" json:"name")"),
            (ID, R"(bson:"id" json:"id")"));
NORQ_RECORD_EXTERN(VersionToID)

struct Versioning {
  bool Enabled = false;
  std::string Name;
  std::string Default;
  std::string Location;
  std::string Key;
  reflect::Slice<VersionToID> Versions;
  bool StripVersioningData = false;
  std::string UrlVersioningPattern;
  bool FallbackToDefault = false;

  // Versions in ascending byte order of their names; an empty (not nil)
  // list without classic versions.
  void Fill(const apidef::APIDefinition& api);
  // A later version of the same name wins; no versions give a nil map.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Versioning, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (Default, R"(bson:"default" json:"default")"),
            (Location, R"(bson:"location" json:"location")"),
            (Key, R"(bson:"key,omitempty" json:"key,omitempty")"),
            (Versions, R"(bson:"versions" json:"versions")"),
            (StripVersioningData,
             R"(bson:"stripVersioningData,omitempty" json:"stripVersioningData,omitempty")"),
            (UrlVersioningPattern,
             R"(bson:"urlVersioningPattern,omitempty" json:"urlVersioningPattern,omitempty")"),
            (FallbackToDefault,
             R"(bson:"fallbackToDefault,omitempty" json:"fallbackToDefault,omitempty")"));
NORQ_RECORD_EXTERN(Versioning)

struct Info {
  std::string ID;
  persistent::model::ObjectID DBID;
  std::string OrgID;
  std::string Name;
  std::string Expiration;
  oas::State State;
  reflect::Ptr<oas::Versioning> Versioning;

  void Fill(const apidef::APIDefinition& api);
  // Also marks the classic definition as not versioned, with a main
  // version present.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(Info, "oas", (ID, R"(bson:"id,omitempty" json:"id,omitempty")"),
            (DBID, R"(bson:"dbId,omitempty" json:"dbId,omitempty")"),
            (OrgID, R"(bson:"orgId,omitempty" json:"orgId,omitempty")"),
            (Name, R"(bson:"name" json:"name")"),
            (Expiration, R"(bson:"expiration,omitempty" json:"expiration,omitempty")"),
            (State, R"(bson:"state" json:"state")"),
            (Versioning, R"(bson:"versioning,omitempty" json:"versioning,omitempty")"));
NORQ_RECORD_EXTERN(Info)

// The JSON keys of the extension's blocks, in field order.
inline constexpr std::string_view kInfoBlock = "info";
inline constexpr std::string_view kUpstreamBlock = "upstream";
inline constexpr std::string_view kServerBlock = "server";
inline constexpr std::string_view kMiddlewareBlock = "middleware";
inline constexpr std::string_view kErrorOverridesBlock = "errorOverrides";

struct XVorlAPIGateway {
  oas::Info Info;
  oas::Upstream Upstream;
  oas::Server Server;
  reflect::Ptr<oas::Middleware> Middleware;
  reflect::Ptr<oas::ErrorOverrides> ErrorOverrides;
  // Blocks that failed to decode, by key, as read.
  reflect::Map<std::string, encoding::json::RawMessage> undecoded;

  base::Error MarshalJSON(std::string* out) const;
  // Fails only when data is not JSON or not an object (or null); a block
  // that fails to decode is kept as read and logged.
  base::Error UnmarshalJSON(std::string_view data);

  // The keys of the blocks kept as read, in byte order.
  std::vector<std::string> UndecodedBlocks() const;

  // The sections in order: info, upstream, server, middleware, error
  // overrides. Blocks kept as read are replaced by the filled ones.
  void Fill(const apidef::APIDefinition& api);
  // The disabled-flags baseline, then the sections in the same order.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(XVorlAPIGateway, "oas", (Info, R"(bson:"info" json:"info")"),
            (Upstream, R"(bson:"upstream" json:"upstream")"),
            (Server, R"(bson:"server" json:"server")"),
            (Middleware, R"(bson:"middleware,omitempty" json:"middleware,omitempty")"),
            (ErrorOverrides, R"(bson:"errorOverrides,omitempty" json:"errorOverrides,omitempty")"),
            (undecoded, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(XVorlAPIGateway)

}  // namespace norq::gateway::apidef::oas
