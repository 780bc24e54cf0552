/*
 * Hands out fixed keys or, through the cache, the last set its source gave. The cache holds its
 * lock across the source's fetch, so callers that arrive meanwhile wait and then find the new set.
 */
#include "cloud/aws/credentials.h"

namespace norq::cloud::aws {

base::Error StaticCredentialsProvider::Retrieve(const base::Context&, Credentials* out) {
  if (creds_.AccessKeyID.empty() || creds_.SecretAccessKey.empty()) {
    return base::New("static credentials are empty");
  }
  *out = creds_;
  return base::Error();
}

CredentialsCache::CredentialsCache(std::shared_ptr<CredentialsProvider> source,
                                   base::Duration margin)
    : source_(std::move(source)), margin_(margin) {}

base::Error CredentialsCache::Retrieve(const base::Context& ctx, Credentials* out) {
  std::lock_guard lock(mu_);
  // With the default margin of 5 minutes, a set expiring at 12:00 is served until just before
  // 11:55.
  if (have_ && (!cached_.CanExpire || base::Time::Now().Add(margin_).Before(cached_.Expires))) {
    *out = cached_;
    return base::Error();
  }
  Credentials fresh;
  if (auto err = source_->Retrieve(ctx, &fresh)) return err;
  cached_ = fresh;
  have_ = true;
  *out = fresh;
  return base::Error();
}

}  // namespace norq::cloud::aws
