/*
 * Builds typed errors and compares them by content. New applies its options to a fresh Error,
 * Chain copies one and replaces its cause, and Is picks the first Error in the given chain and
 * passes both causes to SameError, which walks down the two cause chains together.
 */
#include "gateway/pkg/errpack/error.h"

namespace norq::gateway::pkg::errpack {
namespace {

// Go compares the wrapped errors with ==: the same object for errors held
// by reference, field by field for errors held by value, as this one is.
bool SameError(const base::Error& a, const base::Error& b) {
  if (a == b) return true;
  const auto* x = dynamic_cast<const Error*>(a.Impl());
  const auto* y = dynamic_cast<const Error*>(b.Impl());
  // Errors that are not the same object match only when both are of this class, so two
  // base::New("k") results differ.
  if (x == nullptr || y == nullptr) return false;
  // Log levels count between causes, although Is leaves them out for the outermost pair.
  return x->Message() == y->Message() && x->GetType() == y->GetType() &&
         x->GetLogLevel().defined == y->GetLogLevel().defined &&
         x->GetLogLevel().level == y->GetLogLevel().level && SameError(x->Unwrap(), y->Unwrap());
}

}  // namespace

std::vector<base::Error> Error::Causes() const {
  if (!prev_) return {};
  return {prev_};
}

bool Error::Is(const base::Error& err) const {
  // A later Error in the chain is not tried here, even if it would match.
  const Error* found = base::As<Error>(err);
  if (found == nullptr) return false;
  return found->typ_ == typ_ && found->msg_ == msg_ && SameError(found->prev_, prev_);
}

Error Error::Chain(base::Error err) const {
  Error copy = *this;
  copy.prev_ = std::move(err);
  return copy;
}

Error::operator base::Error() const { return base::Error::From<Error>(*this); }

Error New(std::string msg, std::initializer_list<Option> opts) {
  Error err(std::move(msg));
  for (const Option& opt : opts) opt(err);
  return err;
}

Option WithType(Type typ) {
  return [typ = std::move(typ)](Error& err) { err.typ_ = typ; };
}

Option WithLogLevel(logger::Level level) {
  return [level](Error& err) { err.logLevel_ = {level, true}; };
}

Error Domain(std::string msg) { return New(std::move(msg), {WithType(TypeDomain)}); }

}  // namespace norq::gateway::pkg::errpack
