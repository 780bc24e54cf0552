/*
 * Answers from a cached token until the clock plus the margin reaches its expiry, then asks the
 * wrapped source. The mutex stays held during that fetch, so callers that waited find the new
 * token in the cache.
 */
#include "cloud/google/token_source.h"

namespace norq::cloud::google {

ReuseTokenSource::ReuseTokenSource(std::shared_ptr<TokenSource> source, base::Duration margin,
                                   Clock clock)
    : source_(std::move(source)), clock_(clock), margin_(margin) {}

void ReuseTokenSource::SetMargin(base::Duration margin) {
  std::lock_guard lock(mu_);
  margin_ = margin;
}

base::Error ReuseTokenSource::GetToken(const base::Context& ctx, Token* out) {
  std::lock_guard lock(mu_);
  // With a five-minute margin and an expiry at 12:00, a call at 11:54 gets the cached token and
  // one at 11:55 fetches.
  if (have_ && !cached_.AccessToken.empty() &&
      (cached_.Expiry.IsZero() || clock_().Add(margin_).Before(cached_.Expiry))) {
    *out = cached_;
    return base::Error();
  }
  Token fresh;
  // A failed fetch leaves both the cache and out untouched.
  if (auto err = source_->GetToken(ctx, &fresh)) return err;
  cached_ = fresh;
  have_ = true;
  *out = fresh;
  return base::Error();
}

std::shared_ptr<TokenSource> WithRefreshMargin(std::shared_ptr<TokenSource> source,
                                               base::Duration margin) {
  if (auto reuse = std::dynamic_pointer_cast<ReuseTokenSource>(source)) {
    reuse->SetMargin(margin);
    return reuse;
  }
  return std::make_shared<ReuseTokenSource>(std::move(source), margin);
}

}  // namespace norq::cloud::google
