// The settings of the "aws_secrets_manager" store and their checks.
//
// Thread-safety: a plain value; the checks are pure.
#pragma once

#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "reflect/describe.h"

namespace norq::kv::providers::aws {

// An empty text means not set, so an explicit "" in the settings reads the same as an absent
// member.
struct Config {
  std::string Region;
  std::string Endpoint;
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Profile;
  std::string RoleARN;
  std::string ExternalID;
  std::string RoleSessionName;
  std::string VersionStage;
  std::string VersionID;
  // Kept as written, such as "2s", until parsedTimeout converts it.
  std::string Timeout;
  // Removes one newline at most: "abc\n\n" is read as "abc\n".
  bool TrimTrailingNewline = false;

  // Does not look at Timeout; a bad one shows up only in parsedTimeout, so a caller needs both.
  base::Error validate() const;
  base::Error parsedTimeout(base::Duration* out) const;
};
// Gives the decoder the JSON name of each field. The record's name appears in decoding errors, as
// in Config.region.
NORQ_RECORD(Config, "aws", (Region, R"(json:"region")"), (Endpoint, R"(json:"endpoint")"),
            (AccessKeyID, R"(json:"access_key_id")"),
            (SecretAccessKey, R"(json:"secret_access_key")"),
            (SessionToken, R"(json:"session_token")"), (Profile, R"(json:"profile")"),
            (RoleARN, R"(json:"role_arn")"), (ExternalID, R"(json:"external_id")"),
            (RoleSessionName, R"(json:"role_session_name")"),
            (VersionStage, R"(json:"version_stage")"), (VersionID, R"(json:"version_id")"),
            (Timeout, R"(json:"timeout")"),
            (TrimTrailingNewline, R"(json:"trim_trailing_newline")"));

base::Error parseConfig(std::string_view raw, Config* out);
base::Error validateEndpoint(const std::string& endpoint);

}  // namespace norq::kv::providers::aws
