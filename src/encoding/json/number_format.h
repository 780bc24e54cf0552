// Numbers as encoding/json writes and reads them.
//
// Floats use the shortest text that reads back to the same float64 or
// float32, in plain notation unless the magnitude is below 1e-6 or at least
// 1e21, where Go switches to exponent notation with a one-digit minimum
// exponent ("1e-7", "1e+21").
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norq::encoding::json {

// False for NaN and the infinities, which JSON cannot hold.
bool AppendFloat(std::string& out, double f, int bits);
void AppendInt(std::string& out, int64_t v);
void AppendUint(std::string& out, uint64_t v);

// Parse a JSON number literal; false when it does not fit (or, for the
// integer forms, is not an integer), as strconv's range and syntax errors.
bool ParseInt64(std::string_view s, int64_t* out);
bool ParseUint64(std::string_view s, uint64_t* out);
bool ParseFloat(std::string_view s, int bits, double* out);
// The integer part of a number literal that has a fraction or an
// exponent, as Go converts a float64 to an integer type; false when the
// value lies outside the type (for the unsigned form: below zero).
bool TruncateToInt64(std::string_view s, int64_t* out);
bool TruncateToUint64(std::string_view s, uint64_t* out);

// Whether s is a JSON number literal (json.Number's validity check).
bool IsValidNumber(std::string_view s);

}  // namespace norq::encoding::json
