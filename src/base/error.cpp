/*
 * Implements the error objects behind the Error handle: plain text, text with causes, and a join
 * of several errors. New, Wrap and Join build them, dropping nil causes on the way in. Unwrap and
 * Is then walk the resulting tree through Causes, without knowing the concrete kind except where
 * Unwrap must tell a join from a wrap.
 */
#include "base/error.h"

namespace norq::base {

namespace {

class TextError final : public ErrorImpl {
 public:
  explicit TextError(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }

 private:
  std::string message_;
};

class WrapError final : public ErrorImpl {
 public:
  WrapError(std::string message, std::vector<Error> causes)
      : message_(std::move(message)), causes_(std::move(causes)) {}
  std::string Message() const override { return message_; }
  std::vector<Error> Causes() const override { return causes_; }

 private:
  std::string message_;
  std::vector<Error> causes_;
};

class JoinError final : public ErrorImpl {
 public:
  explicit JoinError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  std::string Message() const override {
    std::string out;
    for (size_t i = 0; i < errs_.size(); ++i) {
      if (i > 0) out += '\n';
      out += errs_[i].Message();
    }
    return out;
  }
  std::vector<Error> Causes() const override { return errs_; }

 private:
  std::vector<Error> errs_;
};

// A nil left among the causes would make Is report a match for a nil target, since a nil error
// matches nil.
std::vector<Error> NonNil(std::vector<Error> errs) {
  std::erase_if(errs, [](const Error& e) { return e.IsNil(); });
  return errs;
}

}  // namespace

std::vector<Error> ErrorImpl::Causes() const { return {}; }

bool ErrorImpl::Is(const Error&) const { return false; }

std::string Error::Message() const { return impl_ ? impl_->Message() : "<nil>"; }

Error New(std::string message) { return Error::From<TextError>(std::move(message)); }

Error Wrap(std::string message, std::vector<Error> causes) {
  return Error::From<WrapError>(std::move(message), NonNil(std::move(causes)));
}

Error Join(const std::vector<Error>& errs) {
  std::vector<Error> kept = NonNil(errs);
  if (kept.empty()) return Error();
  return Error::From<JoinError>(std::move(kept));
}

// The causes arrive as a copied list of handles, so the returned Error shares ownership of its
// object and may outlive err.
Error Unwrap(const Error& err) {
  if (!err) return Error();
  std::vector<Error> causes = err.Impl()->Causes();
  // Go's errors.Unwrap only follows Unwrap() error, not Unwrap() []error;
  // a single-cause wrap is the former.
  if (causes.size() == 1 && dynamic_cast<const JoinError*>(err.Impl()) == nullptr) {
    return causes.front();
  }
  return Error();
}

// Identity is tried first, then the object's own Is, then each cause in order, so the search ends
// at the first match.
bool Is(const Error& err, const Error& target) {
  if (!err) return target.IsNil();
  if (err == target || err.Impl()->Is(target)) return true;
  for (const Error& cause : err.Impl()->Causes()) {
    if (Is(cause, target)) return true;
  }
  return false;
}

}  // namespace norq::base
