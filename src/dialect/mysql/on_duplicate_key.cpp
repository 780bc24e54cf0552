/*
 * Writes an upsert clause as MySQL text in two passes over its assignments. The first pass
 * rewrites references to the proposed row inside raw expressions and collects the stored columns
 * each one reads; these lists decide the writing order. The second pass writes the assignments in
 * that order, using the text the first one kept. The scanning helpers take a string and an index
 * and find the index past what they read, so no state outlives a call.
 */
#include "dialect/mysql/on_duplicate_key.h"

#include <cctype>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "velmar/clause/expr.h"
#include "velmar/clause/write_clauses.h"

namespace norq::dialect::mysql {
namespace {

namespace clause = velmar::clause;

// Bytes from 0x80 up count as identifier characters, so a UTF-8 name stays in one piece.
bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

// i must not exceed s.size(), or the unsigned subtraction wraps. The character before i decides
// whether the word stands alone: notexcluded.x and t.excluded.x do not match.
bool StartsExcluded(std::string_view s, size_t i) {
  static constexpr std::string_view kWord = "excluded.";
  if (s.size() - i < kWord.size() || !base::EqualFoldASCII(s.substr(i, kWord.size()), kWord)) {
    return false;
  }
  return i == 0 || (!IdentChar(s[i - 1]) && s[i - 1] != '.' && s[i - 1] != '`');
}

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) ++i;
  return i;
}

// The end of the literal or quoted name that starts at i.
size_t SkipQuoted(std::string_view s, size_t i) {
  const char q = s[i];
  size_t j = i + 1;
  while (j < s.size()) {
    // Backslash escapes count in single quotes only, a doubled quote in every kind. For 'it''s'
    // the pair at 3 and 4 is stepped over and the result is 7.
    if (q == '\'' && s[j] == '\\' && j + 1 < s.size()) {
      j += 2;
    } else if (s[j] == q && j + 1 < s.size() && s[j + 1] == q) {
      j += 2;
    } else if (s[j] == q) {
      return j + 1;
    } else {
      ++j;
    }
  }
  return s.size();
}

// One part of a dotted name at i: a bare or a quoted identifier; sets end
// past it. Empty when none starts at i.
std::string NamePart(std::string_view s, size_t i, size_t* end) {
  *end = i;
  if (i >= s.size()) return "";
  if (s[i] == '`' || s[i] == '"') {
    *end = SkipQuoted(s, i);
    std::string name;
    // Copies the text between the quotes and steps over the second of a doubled pair: "a""b" gives
    // a"b.
    for (size_t k = i + 1; k + 1 < *end; ++k) {
      name.push_back(s[k]);
      if (s[k] == s[i]) ++k;
    }
    return name;
  }
  size_t j = i;
  while (j < s.size() && IdentChar(s[j])) ++j;
  *end = j;
  return std::string(s.substr(i, j - i));
}

// The stored columns (lower case) a MySQL expression reads: the last part
// of every name outside literals that is neither called as a function nor
// the argument of VALUES(), which reads the proposed row.
std::vector<std::string> ReadColumns(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  bool afterValues = false;  // just past "VALUES("
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'') {
      i = SkipQuoted(s, i);
      afterValues = false;
      continue;
    }
    // A number is skipped whole, so the e5 of 1e5 is not taken for a column.
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      while (i < s.size() && (IdentChar(s[i]) || s[i] == '.')) ++i;
      afterValues = false;
      continue;
    }
    if (c != '`' && c != '"' && !IdentChar(c)) {
      // Blanks keep the flag, so the name in VALUES( hits ) is still left out.
      if (std::isspace(static_cast<unsigned char>(c)) == 0) afterValues = false;
      ++i;
      continue;
    }
    size_t end = i;
    std::string last = NamePart(s, i, &end);
    const bool quoted = c == '`' || c == '"';
    bool dotted = false;
    while (end < s.size() && s[end] == '.') {
      size_t next = end + 1;
      std::string part = NamePart(s, next, &next);
      // A dot with no name after it, as in t.*, leaves next at end + 1 and ends the chain.
      if (next == end + 1) break;
      last = std::move(part);
      end = next;
      dotted = true;
    }
    const size_t after = SkipBlanks(s, end);
    const bool call = after < s.size() && s[after] == '(' && !quoted && !dotted;
    if (call) {
      afterValues = base::ToLowerASCII(last) == "values";
      i = after + 1;
      continue;
    }
    if (!afterValues) out.push_back(base::ToLowerASCII(last));
    afterValues = false;
    i = end;
  }
  return out;
}

// The order in which MySQL must apply the assignments for every one to
// read the stored row: an assignment waits while another one still to be
// written reads its column. A cycle (a = b, b = a) has no such order; its
// members keep theirs.
std::vector<size_t> ReadersFirst(const clause::Set& set,
                                 const std::vector<std::vector<std::string>>& reads) {
  const size_t n = set.size();
  // readers[j]: the other assignments that read the column j writes.
  std::vector<std::vector<size_t>> readers(n);
  for (size_t j = 0; j < n; ++j) {
    const std::string written = base::ToLowerASCII(set[j].Column.Name);
    for (size_t i = 0; i < n; ++i) {
      // hits = hits + 1 reads its own column, but an assignment need not wait for itself.
      if (i == j) continue;
      for (const std::string& col : reads[i]) {
        if (col == written) {
          readers[j].push_back(i);
          break;
        }
      }
    }
  }
  std::vector<size_t> order;
  std::vector<bool> done(n, false);
  auto readByOther = [&](size_t j) {
    for (size_t i : readers[j]) {
      if (!done[i]) return true;
    }
    return false;
  };
  // With hits = hits + 1 at 0 and avg = avg * hits at 1, readers[0] is {1}: the first round passes
  // over 0 and picks 1, the second picks 0, so order is {1, 0}. Each round searches from 0 again,
  // which keeps unrelated assignments in their given order.
  while (order.size() < n) {
    size_t pick = n;
    for (size_t j = 0; j < n && pick == n; ++j) {
      if (!done[j] && !readByOther(j)) pick = j;
    }
    // Reached when each remaining assignment still has an unwritten reader. Taking one anyway
    // keeps pick below n and lets the loop end.
    for (size_t j = 0; j < n && pick == n; ++j) {
      if (!done[j]) pick = j;
    }
    done[pick] = true;
    order.push_back(pick);
  }
  return order;
}

}  // namespace

// hits + excluded.hits becomes hits + VALUES(hits). Text that forms no complete reference, such as
// excluded.* or an unclosed quoted name, is copied unchanged.
std::string RewriteExcluded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\'') {
      // A literal is copied as it stands.
      size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] == '\\' && j + 1 < s.size()) {
          j += 2;
        } else if (s[j] == '\'' && j + 1 < s.size() && s[j + 1] == '\'') {
          j += 2;
        } else if (s[j] == '\'') {
          break;
        } else {
          ++j;
        }
      }
      j = j < s.size() ? j + 1 : j;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (StartsExcluded(s, i)) {
      size_t p = i + 9;
      std::string name;
      if (p < s.size() && (s[p] == '`' || s[p] == '"')) {
        char q = s[p];
        size_t end = p + 1;
        while (end < s.size()) {
          if (s[end] == q && end + 1 < s.size() && s[end + 1] == q) {
            name.push_back(q);
            end += 2;
          } else if (s[end] == q) {
            break;
          } else {
            name.push_back(s[end++]);
          }
        }
        if (end < s.size()) {
          out += "VALUES(`";
          // The name was collected without its escapes, so a backtick in it must be doubled again
          // for MySQL's quoting.
          for (char ch : name) {
            if (ch == '`') out.push_back('`');
            out.push_back(ch);
          }
          out += "`)";
          i = end + 1;
          continue;
        }
      } else {
        size_t end = p;
        while (end < s.size() && IdentChar(s[end])) ++end;
        if (end > p) {
          out += "VALUES(";
          out.append(s.substr(p, end - p));
          out += ")";
          i = end;
          continue;
        }
      }
    }
    if (c == '`' || c == '"') {
      // Quoted names are copied whole so that nothing inside them is rewritten. A doubled quote
      // ends the search early, and the next round copies the rest as a second quoted run.
      size_t j = s.find(c, i + 1);
      j = j == std::string_view::npos ? s.size() : j + 1;
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

void BuildOnDuplicateKey(const clause::Clause& c, clause::Builder& b) {
  const auto* oc = dynamic_cast<const clause::OnConflict*>(c.Expression.get());
  if (oc == nullptr) {
    clause::Clause plain = c;
    // Without its Builder the copy takes the generic rendering and does not come back here.
    plain.Builder = nullptr;
    plain.Build(b);
    return;
  }
  b.WriteString("ON DUPLICATE KEY UPDATE ");
  if (oc->DoNothing || oc->DoUpdates.empty()) {
    if (oc->Columns.empty()) {
      clause::Set{}.Build(b);
    } else {
      clause::Column col = oc->Columns.front();
      b.WriteQuoted(col);
      b.WriteByte('=');
      b.WriteQuoted(col);
    }
    return;
  }
  const clause::Set& set = oc->DoUpdates;
  // Both vectors run parallel to set. An entry of reads stays empty for a bound value or an
  // excluded column, as neither reads the stored row.
  std::vector<std::vector<std::string>> reads(set.size());
  std::vector<std::string> rewritten(set.size());
  for (size_t i = 0; i < set.size(); ++i) {
    const clause::Column* from = set[i].Value.AsColumn();
    if (from != nullptr && from->Table != "excluded") {
      reads[i].push_back(base::ToLowerASCII(from->Name));
    } else if (const auto* e = dynamic_cast<const clause::Expr*>(set[i].Value.AsExpression())) {
      rewritten[i] = RewriteExcluded(e->SQL);
      // The rewritten text is scanned, because ReadColumns knows the proposed row only as
      // VALUES().
      reads[i] = ReadColumns(rewritten[i]);
    }
  }
  const std::vector<size_t> order = ReadersFirst(set, reads);
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    const clause::Assignment& a = set[i];
    if (k > 0) b.WriteByte(',');
    b.WriteQuoted(a.Column);
    b.WriteByte('=');
    const clause::Column* from = a.Value.AsColumn();
    if (from != nullptr && from->Table == "excluded") {
      clause::Column bare = *from;
      bare.Table.clear();
      bare.Alias.clear();
      b.WriteString("VALUES(");
      b.WriteQuoted(bare);
      b.WriteByte(')');
    } else if (const auto* e = dynamic_cast<const clause::Expr*>(a.Value.AsExpression())) {
      // Only the copy's SQL is replaced; the clause passed in stays as it was.
      clause::Expr expr = *e;
      expr.SQL = rewritten[i];
      b.AddVar(b, clause::Value(std::move(expr)));
    } else {
      b.AddVar(b, a.Value);
    }
  }
}

}  // namespace norq::dialect::mysql
