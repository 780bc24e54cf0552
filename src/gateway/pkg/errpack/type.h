// Type: the short classifying text of a typed error ("unknown", "domain").
//
// Thread-safety: immutable values; safe to share between threads.
#pragma once

#include <string>
#include <string_view>

namespace norq::gateway::pkg::errpack {

class Type {
 public:
  explicit Type(std::string typ) : typ_(std::move(typ)) {}

  const std::string& String() const { return typ_; }
  friend bool operator==(const Type& a, const Type& b) { return a.typ_ == b.typ_; }

 private:
  std::string typ_;
};

// Defined before the package errors that use them (error.h), so they are
// initialised first wherever both are used.
inline const Type TypeUnknown{"unknown"};
inline const Type TypeDomain{"domain"};

}  // namespace norq::gateway::pkg::errpack
