#include "velmar/clause/quoting.h"

namespace norq::velmar::clause {
namespace {

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A byte that continues an identifier or a number: before "$" it makes
// the "$" part of that word, not the start of a dollar quote.
bool IsWordByte(unsigned char c) {
  return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}

// The delimiter ("$$" or "$tag$") of a dollar quote that begins at sql[i],
// or empty. A tag starts like an identifier, so "$1" is a placeholder.
std::string_view DollarDelimiter(std::string_view sql, size_t i) {
  if (i > 0 && IsWordByte(sql[i - 1])) return {};
  size_t j = i + 1;
  if (j < sql.size() && (IsLetter(sql[j]) || sql[j] == '_' || (unsigned char)sql[j] >= 0x80)) {
    while (j < sql.size() && sql[j] != '$' && IsWordByte(sql[j])) j++;
  }
  if (j >= sql.size() || sql[j] != '$') return {};
  return sql.substr(i, j - i + 1);
}

// Whether the quote at sql[i] opens an E'...' string.
bool OpensEscapeString(std::string_view sql, size_t i) {
  if (i == 0 || (sql[i - 1] != 'E' && sql[i - 1] != 'e')) return false;
  return i < 2 || !IsWordByte(sql[i - 2]);
}

}  // namespace

size_t QuotedEnd(std::string_view sql, size_t i, const SQLQuoting& quoting) {
  if (i >= sql.size()) return i;
  const char open = sql[i];
  if (open == '$') {
    if (!quoting.dollarQuotes) return i;
    std::string_view delimiter = DollarDelimiter(sql, i);
    if (delimiter.empty()) return i;
    size_t close = sql.find(delimiter, i + delimiter.size());
    return close == std::string_view::npos ? sql.size() : close + delimiter.size();
  }
  if (quoting.quotes.find(open) == std::string_view::npos) return i;
  bool backslash = (quoting.backslashEscapes && (open == '\'' || open == '"')) ||
                   (quoting.escapeStrings && open == '\'' && OpensEscapeString(sql, i));
  for (size_t j = i + 1; j < sql.size(); j++) {
    if (backslash && sql[j] == '\\') {
      j++;
    } else if (sql[j] == open) {
      if (j + 1 < sql.size() && sql[j + 1] == open) {
        j++;
      } else {
        return j + 1;
      }
    }
  }
  return sql.size();
}

}  // namespace norq::velmar::clause
