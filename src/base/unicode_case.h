// Go's simple Unicode case tables, generated from Go's own by
// tools/gofixtures/base into unicode_case.cpp: the case ranges of
// unicode.CaseRanges, and the runes whose unicode.SimpleFold is neither
// their lower- nor their upper-case form.
//
// Thread-safety: constant data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norq::base {

// A delta that marks a range of alternating upper- and lower-case
// letters (unicode.UpperLower).
inline constexpr int32_t kUpperLowerDelta = 0x10FFFF + 1;

// Runes lo to hi map to rune + delta[c], where c is 0 for upper case,
// 1 for lower case and 2 for title case; sorted by lo.
struct CaseRange {
  char32_t lo, hi;
  int32_t delta[3];
};

struct FoldPair {
  char32_t from, to;
};

extern const CaseRange kCaseRanges[];
extern const size_t kCaseRangeCount;
// Sorted by from.
extern const FoldPair kFoldOrbits[];
extern const size_t kFoldOrbitCount;

}  // namespace norq::base
