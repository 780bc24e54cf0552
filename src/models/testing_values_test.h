// Test support: the values of the golden files, built as the Go reference
// program builds them (tools/datamodels/models/values.go). Change both
// sides together.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "base/time.h"
#include "gateway/apidef/testing_full_apidef.h"
#include "models/api_definition.h"
#include "models/client_idp.h"
#include "models/legacy_analytics_record.h"
#include "models/node_data.h"
#include "models/org_data.h"
#include "models/policy.h"
#include "models/system_stats.h"
#include "persistent/model/dbm.h"

namespace norq::models::testing {

using persistent::model::ObjectIDHex;
using reflect::Dynamic;

inline constexpr char kOwnerA[] = "6a1b2c3d4e5f607182930a4b";
inline constexpr char kOwnerB[] = "6a1b2c3d4e5f607182930a4c";
inline constexpr char kRecID[] = "65f0a1b2c3d4e5f601234567";

base::Time UTC(int64_t y, int mo, int d, int h, int mi, int s, int32_t ns);

base::Time Fixed(int64_t y, int mo, int d, int h, int mi, int s, int32_t ns, int32_t off);

Dynamic Obj(Dynamic::Object o);
Dynamic Str(const char* s);
Dynamic Num(const char* s);

// The full record's OpenAPI document as a control plane stores it, and
// read as the data layer holds it.
persistent::model::DBM StoredDocument();
std::shared_ptr<const HeldOASDocument> Document();
// The document's JSON, with a test failure when it does not encode.
std::string JSONOf(const OAS& oas);

APIDefinition PlainAPIRecord();

APIDefinition FullAPIRecord();

ClientIdP FullClientIdP();

OrgData FullOrgData();

Policy FullPolicy();

SystemStats FullSystemStats();

NodeData FullNodeData();

LegacyAnalyticsRecord FullLegacyAnalyticsRecord();

}  // namespace norq::models::testing
