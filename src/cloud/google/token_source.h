// Google OAuth 2.0 access tokens and the sources that supply them.
//
// A TokenSource fetches a token each time it is asked; ReuseTokenSource
// keeps the last token and asks its source again only when the token is
// within a margin of its expiry, serialising refreshes so that one fetch
// serves every caller waiting for it. Tokens never appear in error texts.
//
// Thread-safety: every source here may be asked from several threads at
// once.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "base/time.h"

namespace norq::cloud::google {

inline constexpr char kCloudPlatformScope[] = "https://www.googleapis.com/auth/cloud-platform";

struct Token {
  std::string AccessToken;
  std::string TokenType = "Bearer";
  base::Time Expiry;  // zero: never expires
};

class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual base::Error GetToken(const base::Context& ctx, Token* out) = 0;
};

// The clock a ReuseTokenSource reads; replaceable in tests.
using Clock = base::Time (*)();

class ReuseTokenSource final : public TokenSource {
 public:
  ReuseTokenSource(std::shared_ptr<TokenSource> source, base::Duration margin,
                   Clock clock = &base::Time::Now);
  base::Error GetToken(const base::Context& ctx, Token* out) override;
  void SetMargin(base::Duration margin);

 private:
  std::shared_ptr<TokenSource> source_;
  Clock clock_;
  std::mutex mu_;
  base::Duration margin_;
  bool have_ = false;
  Token cached_;
};

// Wraps source in a ReuseTokenSource with margin, or sets the margin of
// source when it already is one.
std::shared_ptr<TokenSource> WithRefreshMargin(std::shared_ptr<TokenSource> source,
                                               base::Duration margin);

}  // namespace norq::cloud::google
