// The subject token of an external account whose credential source is AWS:
// a GetCallerIdentity request to AWS STS, signed with the machine's AWS
// credentials but not sent, serialised as Google's token exchange expects
// (URL-encoded JSON of the URL, the method and the signed headers, among
// them "x-goog-cloud-target-resource" naming the audience). The region and
// the credentials come from the environment (AWS_REGION or
// AWS_DEFAULT_REGION; AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
// AWS_SESSION_TOKEN) or else from the instance-metadata URLs of the
// credential source, with an IMDSv2 session token when
// "imdsv2_session_token_url" is set.
//
// Thread-safety: a pure function of its inputs and the environment.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "encoding/json/document.h"
#include "httpclient/client.h"

namespace norq::cloud::google {

// source: the "credential_source" object; metadata: the client for the
// instance-metadata calls (short time-outs).
base::Error AWSSubjectToken(const base::Context& ctx, const httpclient::Client& metadata,
                            const encoding::json::Document& source, const std::string& audience,
                            std::string* out);

}  // namespace norq::cloud::google
