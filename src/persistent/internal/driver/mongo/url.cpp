/*
 * Takes a MongoDB connection string apart and builds it again in one uniform spelling. parseURL
 * cuts from the outside in: prefix, options behind the first "?", credentials before the first
 * "@", database behind the first "/", and what remains is the host list. User name and password
 * pass through QueryUnescape and then QueryEscape, so raw and encoded spellings end up the same;
 * the other parts are copied as written. The order of the cuts matters, as each step searches only
 * what the earlier ones left.
 */
#include "persistent/internal/driver/mongo/url.h"

#include "base/gofmt.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

bool Unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Callers test for a negative value, since 0 is a valid digit.
  return -1;
}

bool isOptSep(char c) { return c == ';' || c == '&'; }

}  // namespace

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    if (Unreserved(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      // Unsigned, so that a byte above 0x7F shifts to an index from 8 to 15 instead of a negative
      // one. "@" is 0x40 and gives "%40".
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

bool QueryUnescape(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      *out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside s: in "p%4" the escape is at 1 and 1 + 2 reaches the size 3,
      // so it fails.
      if (i + 2 >= s.size()) return false;
      const int hi = HexValue(s[i + 1]);
      const int lo = HexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += char(hi * 16 + lo);
      i += 2;
    } else {
      *out += s[i];
    }
  }
  return true;
}

base::Error parseURL(std::string_view s, std::string* normalised, urlInfo* info) {
  *info = urlInfo();
  // Cleared before s is read, so s must not point into *normalised. After an error it stays empty,
  // while info may hold the parts read so far.
  normalised->clear();
  std::string_view prefix;
  for (std::string_view p : {std::string_view("mongodb://"), std::string_view("mongodb+srv://")}) {
    if (s.starts_with(p)) prefix = p;
  }
  if (prefix.empty()) return base::New("invalid connection string, no prefix found");
  std::string_view rest = s.substr(prefix.size());

  // extractOptions
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    std::string_view opts = rest.substr(q + 1);
    rest = rest.substr(0, q);
    size_t start = 0;
    // Runs one step past the end so that the last option, which has no separator behind it, is
    // closed too.
    for (size_t i = 0; i <= opts.size(); ++i) {
      if (i < opts.size() && !isOptSep(opts[i])) continue;
      std::string_view piece = opts.substr(start, i - start);
      start = i + 1;
      if (piece.empty()) continue;
      const size_t eq = piece.find('=');
      // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c".
      if (eq == std::string_view::npos || eq == 0 || eq == piece.size() - 1) {
        return base::New("connection option must be key=value: " + std::string(piece));
      }
      info->options.push_back(
          {std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    }
  }

  // extractCredentials
  if (size_t at = rest.find('@'); at != std::string_view::npos) {
    // Taken off before the search for "/", so a raw slash in a password, as in "u:p/q@h1/db", does
    // not start the database name.
    std::string_view cred = rest.substr(0, at);
    rest = rest.substr(at + 1);
    std::string_view user = cred;
    std::string_view pass;
    if (size_t colon = cred.find(':'); colon != std::string_view::npos) {
      user = cred.substr(0, colon);
      pass = cred.substr(colon + 1);
    }
    if (user.empty()) return base::New("credentials must be provided as user:pass@host");
    if (!QueryUnescape(user, &info->user)) {
      return base::Errorf("cannot unescape username in URL: %q", std::string(user));
    }
    // Unlike the user name, the password is not quoted in the error.
    if (!QueryUnescape(pass, &info->pass)) return base::New("cannot unescape password in URL");
  }

  // extractDatabase
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    info->db = std::string(rest.substr(slash + 1));
    rest = rest.substr(0, slash);
  }

  // extractURL: empty hosts are kept, as written.
  size_t start = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != ',') continue;
    info->addrs.emplace_back(rest.substr(start, i - start));
    start = i + 1;
  }

  std::string out(prefix);
  // An empty user means that no credentials were given, as parseURL refuses them without a user
  // name. An empty password loses its colon: "u:@" becomes "u@".
  if (!info->user.empty()) {
    out += QueryEscape(info->user);
    if (!info->pass.empty()) out += ":" + QueryEscape(info->pass);
    out += "@";
  }
  for (size_t i = 0; i < info->addrs.size(); ++i) {
    if (i > 0) out += ",";
    out += info->addrs[i];
  }
  // The slash is written even without a database, so options always follow a path.
  out += "/" + info->db;
  if (!info->options.empty()) {
    out += "?";
    for (size_t i = 0; i < info->options.size(); ++i) {
      if (i > 0) out += "&";
      out += info->options[i].key + "=" + info->options[i].val;
    }
  }
  *normalised = std::move(out);
  return {};
}

}  // namespace norq::persistent::internal::driver::mongo
