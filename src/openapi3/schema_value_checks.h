// The value tests that both value visitors share: the full visitor that
// builds failure reports (schema_visit.cpp) and the verdict-only walk
// that answers passing values without building anything
// (schema_verdict.cpp). Keeping one copy of each test keeps the two
// verdicts equal by construction.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::internal {

// Go's reflect.DeepEqual over the generic kinds: the same type and value.
bool DeepEqual(const reflect::Dynamic& a, const reflect::Dynamic& b);

// Go's utf8.RuneCountInString: a byte that starts no valid sequence counts
// as one.
size_t RuneCount(std::string_view s);

// A double as the digits and exponent of its shortest decimal text (the
// one Go's strconv and std::to_chars print), when they fit 19 digits:
// |v| = digits * 10^exp.
bool ShortDecimal(double v, uint64_t* digits, int* exp);

// Whether v is an integer multiple of m, compared as the decimals the two
// print as, exactly: a binary remainder would refuse 0.3 for 0.1 and
// accept near misses.
bool IsMultipleOf(double v, double m);

// A JSON number text read as Go's strconv.ParseFloat reads it; the error
// is Go's text for a syntax error or a value beyond float64's range.
bool ReadNumberText(const std::string& text, double* out, base::Error* err);

// Two elements are duplicates when their compact JSON texts are equal.
bool isSliceOfUniqueItems(const reflect::Dynamic::List& a);

// The integer and number format checks of a number. requireInteger picks
// the integer table, which sees v truncated toward zero and saturated to
// int64's range; a format without a validator passes.
base::Error numberFormatError(const std::string& format, double v, bool requireInteger);

// The string format check; a format without a validator passes.
base::Error stringFormatError(const std::string& format, const std::string& v);

}  // namespace norq::openapi3::internal
