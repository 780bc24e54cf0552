// Errors as values, the way the Go code this service mirrors uses them.
//
// An Error is a cheap, copyable handle to an immutable error object; the
// empty handle is "no error" (Go's nil). Sentinels are ordinary Errors made
// once and compared by identity, so two errors with the same text are still
// different errors. Wrapping keeps the cause testable with Is and As, and a
// joined error prints one message per line.
//
// Thread-safety: Error values are immutable and safe to share and copy
// between threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norq::base {

class Error;

// The interface of every error object. Custom error kinds derive from it and
// are wrapped into an Error with Error::From.
class ErrorImpl {
 public:
  virtual ~ErrorImpl() = default;
  virtual std::string Message() const = 0;
  // The errors this one wraps: none, one (Go's Unwrap() error) or several
  // (Go's Unwrap() []error, as made by Join or several %w verbs).
  virtual std::vector<Error> Causes() const;
  // Lets an error declare itself equal to a target other than itself, as
  // Go's optional Is(error) bool method does.
  virtual bool Is(const Error& target) const;
};

class Error {
 public:
  // The nil error.
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorImpl> impl) : impl_(std::move(impl)) {}

  template <class T, class... A>
  static Error From(A&&... args) {
    return Error(std::make_shared<const T>(std::forward<A>(args)...));
  }

  // True when this holds an error.
  explicit operator bool() const { return impl_ != nullptr; }
  bool IsNil() const { return impl_ == nullptr; }

  // The error's text; "<nil>" for the nil error, as Go's %v prints it.
  std::string Message() const;
  const ErrorImpl* Impl() const { return impl_.get(); }

  // Identity: the same error object (or both nil).
  friend bool operator==(const Error& a, const Error& b) { return a.impl_ == b.impl_; }

 private:
  std::shared_ptr<const ErrorImpl> impl_;
};

// errors.New: a new error object with the given text.
Error New(std::string message);

// An error whose text is message and whose causes are the given errors (the
// form Errorf produces when the format holds %w verbs). Nil causes are
// dropped.
Error Wrap(std::string message, std::vector<Error> causes);

// errors.Join: nil when every argument is nil; otherwise an error whose text
// is the messages of the non-nil errors joined by newlines.
Error Join(const std::vector<Error>& errs);

// errors.Unwrap: the single wrapped cause, or nil when the error wraps none
// or several.
Error Unwrap(const Error& err);

// errors.Is: whether err or any error it wraps (depth first) is target.
bool Is(const Error& err, const Error& target);

// errors.As: the first error in err's tree whose object is a T, or null.
template <class T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (auto* hit = dynamic_cast<const T*>(err.Impl())) return hit;
  for (const Error& cause : err.Impl()->Causes()) {
    if (auto* hit = As<T>(cause)) return hit;
  }
  return nullptr;
}

}  // namespace norq::base
