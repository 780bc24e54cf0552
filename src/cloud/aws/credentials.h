// AWS credentials and the providers that supply them.
//
// A CredentialsProvider hands out a set of credentials each time it is
// asked; CredentialsCache keeps the last set and asks its source again only
// when the set is about to expire, so callers may ask before every request.
// Secret keys and session tokens never appear in error texts.
//
// Thread-safety: every provider here may be asked from several threads at
// once; the cache serialises its refreshes so that one fetch serves them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace norq::cloud::aws {

struct Credentials {
  std::string AccessKeyID;
  std::string SecretAccessKey;
  std::string SessionToken;
  std::string Source;  // which provider supplied them, for error texts
  bool CanExpire = false;
  base::Time Expires;
};

class CredentialsProvider {
 public:
  virtual ~CredentialsProvider() = default;
  virtual base::Error Retrieve(const base::Context& ctx, Credentials* out) = 0;
};

// Fixed keys.
class StaticCredentialsProvider final : public CredentialsProvider {
 public:
  explicit StaticCredentialsProvider(Credentials creds) : creds_(std::move(creds)) {}
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  Credentials creds_;
};

// Keeps credentials until `margin` before they expire.
class CredentialsCache final : public CredentialsProvider {
 public:
  explicit CredentialsCache(std::shared_ptr<CredentialsProvider> source,
                            base::Duration margin = base::kMinute * 5);
  base::Error Retrieve(const base::Context& ctx, Credentials* out) override;

 private:
  std::shared_ptr<CredentialsProvider> source_;
  base::Duration margin_;
  std::mutex mu_;
  bool have_ = false;
  Credentials cached_;
};

}  // namespace norq::cloud::aws
