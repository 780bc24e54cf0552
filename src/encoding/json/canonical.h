// Canonical JSON texts: exactly what Marshal writes for the free-form value
// that Unmarshal reads from them. Decoders that read a text into a
// free-form value only to write each part out again and decode that (so
// that numbers pass through a float64 first) may use the text's own parts
// instead when it is canonical: the round trip gives them back byte for
// byte, so the result, errors included, is the same.
//
// A canonical text has no white space; its object keys are in strictly
// ascending byte order (so none repeats); each string is written as
// Marshal writes it (HTML characters escaped); each number is the shortest
// text of the float64 it reads as. Every value inside a canonical text is
// canonical too.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::encoding::json {

// Whether data is a canonical text. Whatever the depth, the check does not
// recurse.
bool IsCanonical(std::string_view data);

// Appends to *out what Marshal writes for the free-form value that
// Unmarshal reads from data, a valid JSON text, without building that
// value. False, *out then unspecified, when Unmarshal would fail (a number
// beyond a float64) or the text nests deeper than the check above takes:
// such texts are left to the round trip.
bool AppendCanonical(std::string_view data, std::string* out);

}  // namespace norq::encoding::json
