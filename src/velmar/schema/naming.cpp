/*
 * Derives database names from record and field names, and record names from table names.
 * NamingStrategy's methods share one path: toDBName folds initialisms and splits a name into
 * lower-case words, after which table names are pluralised and prefixed, and index and foreign-key
 * names go to formatName, which joins the parts and bounds their length. SchemaName runs the other
 * way: it strips the prefix, singularises, and rebuilds the capitals. Both directions share the
 * initialism list and the inflection rules, which are built on first use and then only read.
 */
#include "velmar/schema/naming.h"

#include <openssl/sha.h>
#include <re2/re2.h>

#include <array>
#include <cstdio>
#include <vector>

#include "base/ascii.h"
#include "velmar/schema/relationship.h"
#include "velmar/schema/schema.h"

namespace norq::velmar::schema {
namespace {

// Order matters where one entry begins another, since ReplaceInitialisms takes the first that
// matches: UID stands before UI, so "UID" becomes "Uid" and not "UiD".
constexpr std::array<std::string_view, 33> commonInitialisms = {
    "API", "ASCII", "CPU", "CSS",  "DNS", "EOF", "GUID", "HTML", "HTTP", "HTTPS", "ID",
    "IP",  "JSON",  "LHS", "QPS",  "RAM", "RHS", "RPC",  "SLA",  "SMTP", "SSH",   "TLS",
    "TTL", "UID",   "UI",  "UUID", "URI", "URL", "UTF8", "VM",   "XML",  "XSRF",  "XSS"};

// Keeps the first character and lowers the rest, so "UTF8" gives "Utf8"; entries must not be
// empty.
std::string Capitalised(std::string_view initialism) {
  return std::string(initialism.substr(0, 1)) + base::ToLowerASCII(initialism.substr(1));
}

// strings.NewReplacer over the initialisms: left to right, no overlaps,
// and at each position the earliest-listed initialism that matches wins.
std::string ReplaceInitialisms(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool hit = false;
    for (std::string_view in : commonInitialisms) {
      // compare clips the range at the end of s, so an initialism longer than what is left fails
      // to match instead of reading past the end.
      if (s.compare(i, in.size(), in) == 0) {
        out += Capitalised(in);
        i += in.size();
        hit = true;
        break;
      }
    }
    if (!hit) out.push_back(s[i++]);
  }
  return out;
}

bool Upper(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Drops underscores and spaces, raises the letter after each, then restores the initialisms:
// "api_key" becomes "ApiKey" and then "APIKey".
std::string toSchemaName(std::string_view table) {
  std::string s;
  bool start = true;
  for (char c : table) {
    if (c == '_' || c == ' ') {
      start = true;
      continue;
    }
    s.push_back(start ? base::ToUpperASCII(c) : c);
    start = false;
  }
  for (std::string_view in : commonInitialisms) {
    // What follows must be a capital, an underscore or the end, so the "Id" of "Identity" stays as
    // it is. The group captures that character so that the rewrite can put it back.
    std::string pattern = Capitalised(in) + "([A-Z]|$|_)";
    re2::RE2 re(pattern);
    re2::RE2::GlobalReplace(&s, re, std::string(in) + "\\1");
  }
  return s;
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts characters, not
    // bytes.
    if ((c & 0xC0) != 0x80) n++;
  }
  return n;
}

// Joins the parts with underscores and turns dots into underscores, so "idx", "app.users" and
// "email" give "idx_app_users_email". A result of more than 64 code points is shortened to 56
// bytes of text and 8 hex digits.
std::string formatName(std::string_view prefix, std::string_view table, std::string_view name) {
  std::string joined = std::string(prefix) + "_" + std::string(table) + "_" + std::string(name);
  for (char& c : joined) {
    if (c == '.') c = '_';
  }
  if (CodePoints(joined) <= 64) return joined;
  unsigned char digest[SHA_DIGEST_LENGTH];
  // The hash covers the full joined text, so long names that agree in their first 56 bytes still
  // get different endings, and the same input gives the same name on each run.
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  // Eight hex digits from four digest bytes, and the terminator.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  std::string head = std::string(prefix) + std::string(table) + std::string(name);
  if (head.size() > 56) head.resize(56);
  return head + hex;
}

struct Rule {
  re2::RE2* re;
  std::string rewrite;
};

struct Inflections {
  std::vector<Rule> plural, singular;
  std::vector<std::pair<std::string, std::string>> irregular;
  std::vector<std::string> uncountable;
};

// Matches without regard to case. The RE2 is never deleted, as the rules live as long as the
// process.
Rule MakeRule(const char* pattern, const char* rewrite) {
  return Rule{new re2::RE2(std::string("(?i)") + pattern), rewrite};
}

// The static local is initialised once, even under concurrent first calls, and its heap object is
// never destroyed, so it stays usable during static destruction.
const Inflections& Rules() {
  static const Inflections* r = [] {
    auto* in = new Inflections;
    // Tried in order; the first that matches rewrites the word.
    in->plural = {
        MakeRule("(quiz)$", "\\1zes"),
        MakeRule("^(oxen)$", "\\1"),
        MakeRule("^(ox)$", "\\1en"),
        MakeRule("([m|l])ice$", "\\1ice"),
        MakeRule("([m|l])ouse$", "\\1ice"),
        MakeRule("(matr|vert|ind)(?:ix|ex)$", "\\1ices"),
        MakeRule("(x|ch|ss|sh)$", "\\1es"),
        MakeRule("([^aeiouy]|qu)y$", "\\1ies"),
        MakeRule("(hive)$", "\\1s"),
        MakeRule("([^f])fe$", "\\1ves"),
        MakeRule("([lr])f$", "\\1ves"),
        MakeRule("sis$", "ses"),
        MakeRule("([ti])a$", "\\1a"),
        MakeRule("([ti])um$", "\\1a"),
        MakeRule("(buffal|tomat)o$", "\\1oes"),
        MakeRule("(bu)s$", "\\1ses"),
        MakeRule("(alias|status|campus)$", "\\1es"),
        MakeRule("(octop|vir)i$", "\\1i"),
        MakeRule("(octop|vir)us$", "\\1i"),
        MakeRule("(ax|test)is$", "\\1es"),
        MakeRule("s$", "s"),
        MakeRule("$", "s"),
    };
    // Specific endings must precede general ones. Without the first rule "databases" would meet
    // the "(b)a" rule and become "databasis"; the "(ss)$" rule keeps the last one from cutting
    // "address" to "addres".
    in->singular = {
        MakeRule("(database)s$", "\\1"),
        MakeRule("(quiz)zes$", "\\1"),
        MakeRule("(matr)ices$", "\\1ix"),
        MakeRule("(vert|ind)ices$", "\\1ex"),
        MakeRule("^(ox)en", "\\1"),
        MakeRule("(alias|status)(es)?$", "\\1"),
        MakeRule("(octop|vir)(us|i)$", "\\1us"),
        MakeRule("^(a)x[ie]s$", "\\1xis"),
        MakeRule("(cris|test)(is|es)$", "\\1is"),
        MakeRule("(shoe)s$", "\\1"),
        MakeRule("(o)es$", "\\1"),
        MakeRule("(bus)(es)?$", "\\1"),
        MakeRule("([m|l])ice$", "\\1ouse"),
        MakeRule("(x|ch|ss|sh)es$", "\\1"),
        MakeRule("(m)ovies$", "\\1ovie"),
        MakeRule("(s)eries$", "\\1eries"),
        MakeRule("([^aeiouy]|qu)ies$", "\\1y"),
        MakeRule("([lr])ves$", "\\1f"),
        MakeRule("(tive)s$", "\\1"),
        MakeRule("(hive)s$", "\\1"),
        MakeRule("([^f])ves$", "\\1fe"),
        MakeRule("(^analy)(sis|ses)$", "\\1sis"),
        MakeRule("((a)naly|(b)a|(d)iagno|(p)arenthe|(p)rogno|(s)ynop|(t)he)(sis|ses)$", "\\1sis"),
        MakeRule("([ti])a$", "\\1um"),
        MakeRule("(n)ews$", "\\1ews"),
        MakeRule("(ss)$", "\\1"),
        MakeRule("s$", ""),
    };
    // Pairs of singular and plural, read in either direction and matched as endings: "salesperson"
    // gives "salespeople".
    in->irregular = {{"person", "people"}, {"man", "men"},    {"child", "children"},
                     {"sex", "sexes"},     {"move", "moves"}, {"mombie", "mombies"}};
    in->uncountable = {"equipment", "information", "rice",  "money", "species",
                       "series",    "fish",        "sheep", "jeans", "police"};
    return in;
  }();
  return *r;
}

// Ignores case in s, but word itself must be lower case.
bool EndsWithWord(std::string_view s, std::string_view word) {
  if (s.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    if (base::ToLowerASCII(s[s.size() - word.size() + i]) != word[i]) return false;
  }
  return true;
}

// Tries uncountable endings, then irregular ones, then the pattern rules, and stops at the first
// match. The last plural rule matches anything, whereas a singular word such as "user" matches no
// singular rule and comes back unchanged.
std::string Inflect(std::string_view word, bool plural) {
  const Inflections& r = Rules();
  for (const auto& u : r.uncountable) {
    if (EndsWithWord(word, u)) return std::string(word);
  }
  for (const auto& [one, many] : r.irregular) {
    const std::string& from = plural ? one : many;
    const std::string& to = plural ? many : one;
    if (EndsWithWord(word, from)) {
      return std::string(word.substr(0, word.size() - from.size())) + to;
    }
  }
  std::string out(word);
  for (const Rule& rule : plural ? r.plural : r.singular) {
    if (re2::RE2::Replace(&out, *rule.re, rule.rewrite)) return out;
  }
  return out;
}

}  // namespace

std::string Pluralize(std::string_view word) { return Inflect(word, true); }
std::string Singularize(std::string_view word) { return Inflect(word, false); }

// Lowers a name and puts an underscore before each new word: "UserID" is folded to "UserId" and
// becomes "user_id". With NoLowerCase set, the replacer's result is returned as it is.
std::string NamingStrategy::toDBName(std::string_view name) const {
  if (name.empty()) return "";
  std::string n(name);
  if (NameReplacer) n = NameReplacer->Replace(n);
  if (NoLowerCase) return n;
  // Folding first keeps adjoining initialisms apart: "APIURL" becomes "ApiUrl" and then "api_url",
  // where a plain run of capitals would stay one word.
  std::string v = ReplaceInitialisms(n);
  std::string out;
  out.reserve(v.size() + 8);
  bool cur_upper = Upper(v[0]);
  bool last_upper = false;
  for (size_t i = 0; i + 1 < v.size(); i++) {
    char c = v[i], next = v[i + 1];
    if (cur_upper) {
      // Inside a run of capitals no underscore is added. The last capital before a lower-case
      // letter opens the next word, so "SKUCode" gives "sku_code".
      if (last_upper && (Upper(next) || Digit(next))) {
        out.push_back(base::ToLowerASCII(c));
      } else {
        // An underscore already beside the capital serves as the separator: "User_Name" gives
        // "user_name" with no doubled underscore.
        if (i > 0 && v[i - 1] != '_' && next != '_') out.push_back('_');
        out.push_back(base::ToLowerASCII(c));
      }
    } else {
      out.push_back(c);
    }
    last_upper = cur_upper;
    cur_upper = Upper(next);
  }
  // The last character has no successor, so the loop leaves it out. A closing capital after a
  // lower-case letter is a word of its own: "PlanB" gives "plan_b".
  char lastc = v.back();
  if (cur_upper) {
    if (!last_upper && v.size() > 1) out.push_back('_');
    out.push_back(base::ToLowerASCII(lastc));
  } else {
    out.push_back(lastc);
  }
  return out;
}

std::string NamingStrategy::TableName(std::string_view table) const {
  std::string name = toDBName(table);
  if (SingularTable) return TablePrefix + name;
  // Pluralising an empty name would yield "s".
  if (name.empty()) return TablePrefix;
  // The prefix is added last, so its case and spelling are left alone.
  return TablePrefix + Pluralize(name);
}

// With the prefix "app_", "app_user_accounts" is cut to "user_accounts", singularised to
// "user_account" and returned as "UserAccount". A table without the prefix is taken whole.
std::string NamingStrategy::SchemaName(std::string_view table) const {
  std::string_view t = table;
  if (!TablePrefix.empty() && t.substr(0, TablePrefix.size()) == TablePrefix) {
    t.remove_prefix(TablePrefix.size());
  }
  std::string s = SingularTable ? std::string(t) : Singularize(t);
  return toSchemaName(s);
}

std::string NamingStrategy::ColumnName(std::string_view, std::string_view column) const {
  return toDBName(column);
}

std::string NamingStrategy::JoinTableName(std::string_view joinTable) const {
  if (!NoLowerCase) {
    bool lower = true;
    for (char c : joinTable) {
      if (Upper(c)) lower = false;
    }
    // A name with no capitals is taken as a finished table name and only prefixed, whereas
    // "UserLanguage" goes through TableName and becomes "user_languages".
    if (lower) return TablePrefix + std::string(joinTable);
  }
  return TableName(joinTable);
}

std::string NamingStrategy::RelationshipFKName(const Relationship& rel) const {
  // Built from the relationship's name, not from its key column: Company on table users gives
  // "fk_users_company".
  return formatName("fk", rel.Schema ? rel.Schema->Table : "", toDBName(rel.Name));
}

std::string NamingStrategy::CheckerName(std::string_view table, std::string_view column) const {
  // Unlike IndexName, uses the column text as given, without toDBName.
  return formatName("chk", table, column);
}

std::string NamingStrategy::IndexName(std::string_view table, std::string_view column) const {
  return formatName("idx", table, toDBName(column));
}

}  // namespace norq::velmar::schema
