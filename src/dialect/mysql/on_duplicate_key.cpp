#include "dialect/mysql/on_duplicate_key.h"

#include <cctype>

#include "velmar/clause/expr.h"
#include "velmar/clause/write_clauses.h"

namespace norq::dialect::mysql {
namespace {

namespace clause = velmar::clause;

bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool StartsExcluded(std::string_view s, size_t i) {
  static constexpr std::string_view kWord = "excluded.";
  if (s.size() - i < kWord.size()) return false;
  for (size_t k = 0; k < kWord.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != kWord[k]) return false;
  }
  return i == 0 || (!IdentChar(s[i - 1]) && s[i - 1] != '.' && s[i - 1] != '`');
}

}  // namespace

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
  for (size_t i = 0; i < oc->DoUpdates.size(); ++i) {
    const clause::Assignment& a = oc->DoUpdates[i];
    if (i > 0) b.WriteByte(',');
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
      clause::Expr rewritten = *e;
      rewritten.SQL = RewriteExcluded(e->SQL);
      b.AddVar(b, clause::Value(std::move(rewritten)));
    } else {
      b.AddVar(b, a.Value);
    }
  }
}

}  // namespace norq::dialect::mysql
