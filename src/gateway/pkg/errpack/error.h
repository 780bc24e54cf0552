// Error: an error with a type, an optional wrapped cause and an optional
// log level, compared by content.
//
// Error is a plain value (copies are independent) and takes part in the
// service's error protocol (base/error.h): it converts to a base::Error,
// its cause is visible to base::Is and base::As, and base::Is(err, target)
// with an Error as target is true when err's chain holds an Error of the
// same type, message and cause. The log level is stored for callers that
// route errors by severity and is never compared.
//
// Thread-safety: immutable after construction; safe to share and copy
// between threads. The package values are made during static
// initialisation and only read afterwards.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/error.h"
#include "gateway/pkg/errpack/type.h"
#include "logger/level.h"

namespace norq::gateway::pkg::errpack {

// The log level an error carries: level is meaningful only when defined.
struct logLevel {
  logger::Level level = logger::Level::kPanic;
  bool defined = false;
};

class Error final : public base::ErrorImpl {
 public:
  // The message (Go's Error()).
  std::string Message() const override { return msg_; }
  // The wrapped error, when there is one.
  std::vector<base::Error> Causes() const override;
  // Whether err, or the first Error found along its chain of wrapped errors,
  // has this error's type, message and wrapped error.
  bool Is(const base::Error& err) const override;

  // The wrapped error, or nil.
  const base::Error& Unwrap() const { return prev_; }
  // A copy of this error that wraps err; this error is left unchanged.
  Error Chain(base::Error err) const;
  bool TypeOf(const Type& typ) const { return typ_ == typ; }

  const Type& GetType() const { return typ_; }
  const errpack::logLevel& GetLogLevel() const { return logLevel_; }

  // A base::Error holding a copy of this error.
  operator base::Error() const;

 private:
  friend Error New(std::string msg, std::initializer_list<std::function<void(Error&)>> opts);
  friend std::function<void(Error&)> WithType(Type typ);
  friend std::function<void(Error&)> WithLogLevel(logger::Level level);

  explicit Error(std::string msg) : msg_(std::move(msg)) {}

  std::string msg_;
  base::Error prev_;
  Type typ_ = TypeUnknown;
  errpack::logLevel logLevel_;
};

// Changes an Error while New makes it.
using Option = std::function<void(Error&)>;

// An error with msg, no wrapped error, type TypeUnknown and no log level,
// after applying opts in order.
Error New(std::string msg, std::initializer_list<Option> opts = {});
Option WithType(Type typ);
Option WithLogLevel(logger::Level level);
// New(msg, {WithType(TypeDomain)}).
Error Domain(std::string msg);

inline const Error ErrNotImplemented = Domain("not implemented");

}  // namespace norq::gateway::pkg::errpack
