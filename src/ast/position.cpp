/*
 * Prints, resets, merges and orders source ranges; each merge copies a line together with its
 * character, so a point is never split.
 */
#include "ast/position.h"

namespace norq::ast {

std::string Position::String() const {
  return std::to_string(LineStart) + ":" + std::to_string(CharStart) + "-" +
         std::to_string(LineEnd) + ":" + std::to_string(CharEnd);
}

// Resets to 1, the first line and character, not to the 0 that marks an unknown position.
void Position::Reset() { LineStart = LineEnd = CharStart = CharEnd = 1; }

void Position::MergeStartIntoStart(const Position& other) {
  LineStart = other.LineStart;
  CharStart = other.CharStart;
}

void Position::MergeStartIntoEnd(const Position& other) {
  LineEnd = other.LineStart;
  CharEnd = other.CharStart;
}

void Position::MergeEndIntoEnd(const Position& other) {
  LineEnd = other.LineEnd;
  CharEnd = other.CharEnd;
}

bool Position::IsBefore(const Position& other) const {
  // Touching is not before: an end at 2:7 precedes a start at 2:8 but not one at 2:7.
  return LineEnd < other.LineStart || (LineEnd == other.LineStart && CharEnd < other.CharStart);
}

}  // namespace norq::ast
