// IsZero and IsEmpty: the emptiness test the definition's migrations and
// scope getters use to decide whether a setting was ever filled in.
//
// It is Go's reflect zero test with two twists kept on purpose: maps and
// lists count as zero when they have no entries (absent or present but
// empty), and a pointer is looked through, so a pointer to a zero value is
// zero, except a pointer to a bool, which is never zero (an explicit false
// is a setting). Records are zero when every described member, hidden ones
// included, is zero.
//
// Thread-safety: pure functions; the value is only read.
#pragma once

#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::gateway::apidef {

// The test for the value v of type t. A kind with no emptiness rule
// (kInvalid) is a programming error and throws std::logic_error.
bool IsZero(const reflect::TypeInfo& t, const void* v);

template <class T>
bool IsZero(const T& v) {
  return IsZero(reflect::TypeOf<T>(), &v);
}

// IsZero of the value held by an interface value. An interface holding
// nothing has no type to test: a programming error (std::logic_error).
bool IsEmpty(const reflect::Dynamic& v);

template <class T>
bool IsEmpty(const T& v) {
  return IsZero(v);
}

}  // namespace norq::gateway::apidef
