// Position: where a node begins and ends in the source text (lines and
// characters count from 1; all zero means no known position).
//
// Thread-safety: a plain value; no shared state.
#pragma once

#include <cstdint>
#include <string>

namespace norq::ast {

struct Position {
  uint32_t LineStart = 0;
  uint32_t LineEnd = 0;
  uint32_t CharStart = 0;
  uint32_t CharEnd = 0;

  // "LineStart:CharStart-LineEnd:CharEnd".
  std::string String() const;
  void Reset();
  void MergeStartIntoStart(const Position& other);
  void MergeStartIntoEnd(const Position& other);
  void MergeEndIntoEnd(const Position& other);
  // True when this position ends strictly before other starts.
  bool IsBefore(const Position& other) const;

  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace norq::ast
