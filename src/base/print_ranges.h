// The runes Go's unicode.IsPrint accepts, as sorted inclusive ranges,
// generated from Go's tables by tools/gofixtures/base into print_ranges.cpp.
//
// Thread-safety: constant data.
#pragma once

#include <cstddef>

namespace norq::base {

struct RuneRange {
  char32_t lo, hi;
};

extern const RuneRange kPrintRanges[];
extern const size_t kPrintRangeCount;

}  // namespace norq::base
