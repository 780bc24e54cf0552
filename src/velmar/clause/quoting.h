// SQLQuoting: how a dialect reads quoted text inside SQL, so that a "?" or
// an "@name" within a literal or a quoted identifier stays text and the
// bind variables keep their places.
//
// Thread-safety: plain values and a pure function.
#pragma once

#include <cstddef>
#include <string_view>

namespace norq::velmar::clause {

struct SQLQuoting {
  // The characters that open quoted text, closed by the same character; a
  // doubled one inside stands for itself.
  std::string_view quotes = "'\"`";
  // Inside '...' and "...", a backslash escapes the next character
  // (MySQL's default mode).
  bool backslashEscapes = false;
  // E'...' strings, inside which a backslash escapes the next character
  // (PostgreSQL).
  bool escapeStrings = false;
  // $tag$...$tag$ dollar quoting (PostgreSQL).
  bool dollarQuotes = false;
};

// The quoting of standard SQL, where a dialect tells nothing of its own.
inline constexpr SQLQuoting kStandardQuoting{};

// One past the end of the quoted text that begins at sql[i], or i when
// none begins there. Quoted text left open runs to the end of sql.
size_t QuotedEnd(std::string_view sql, size_t i, const SQLQuoting& quoting);

}  // namespace norq::velmar::clause
