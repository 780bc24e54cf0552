// Credentials from an external command: the "credential_process" setting
// of a shared-configuration profile. The command runs through /bin/sh -c,
// as the SDKs run it on Unix, and prints one JSON document on its standard
// output: "Version" 1, "AccessKeyId", "SecretAccessKey", optionally
// "SessionToken" and an RFC 3339 "Expiration". Its output never appears in
// error texts, since it carries the secret key.
//
// Thread-safety: Retrieve may be called from several threads at once; each
// call runs the command anew (put a CredentialsCache in front).
#pragma once

#include <string>

#include "cloud/aws/credentials.h"

namespace norq::cloud::aws {

class ProcessCredentialsProvider final : public CredentialsProvider {
 public:
  // timeout: how long the command may run before it is killed.
  explicit ProcessCredentialsProvider(std::string command, base::Duration timeout = base::kMinute);
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  std::string command_;
  base::Duration timeout_;
};

// Reads the document the command printed.
base::Error ParseProcessCredentials(const std::string& output, Credentials* out);

}  // namespace norq::cloud::aws
