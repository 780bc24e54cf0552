/*
 * Splits a data source name around its last slash: credentials, network and address on the left,
 * database name and query parameters on the right. ParseDSN fills a local Config that starts from
 * the struct's defaults and moves it into out after the last check, so a refused string leaves the
 * caller's value untouched. Unescape decodes percent escapes in the database name and the
 * parameter values; credentials and address are taken literally.
 */
#include "sql/mysql/dsn.h"

#include <fmt/format.h>

namespace norq::sql::mysql {
namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit, which Unescape uses to test both
// digits before decoding.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's url.PathUnescape, or url.QueryUnescape (plus as space) for
// parameter values.
std::string Unescape(std::string_view s, bool plus_as_space) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands; %2F gives 2 * 16 + 15
    // = 47, a slash.
    if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_as_space && s[i] == '+' ? ' ' : s[i]);
    }
  }
  return out;
}

}  // namespace

base::Error ParseDSN(std::string_view dsn, Config* out) {
  Config cfg;
  // The last slash splits, so a socket path in the address stays whole, while a slash in the
  // database name or a parameter must be written %2F.
  size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    return base::New("invalid DSN: missing the slash separating the database name");
  }
  std::string_view head = dsn.substr(0, slash);
  std::string_view tail = dsn.substr(slash + 1);
  // Last @ but first colon: a password may hold both characters, a user name may not hold a colon.
  size_t at = head.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view cred = head.substr(0, at);
    size_t colon = cred.find(':');
    cfg.User = std::string(cred.substr(0, colon));
    if (colon != std::string_view::npos) cfg.Passwd = std::string(cred.substr(colon + 1));
    head = head.substr(at + 1);
  }
  if (!head.empty()) {
    size_t paren = head.find('(');
    if (paren == std::string_view::npos) {
      cfg.Net = std::string(head);
    } else {
      if (head.back() != ')')
        return base::New("invalid DSN: network address not terminated (missing closing brace)");
      cfg.Net = std::string(head.substr(0, paren));
      // Drops both parentheses: for tcp(h) the size is 6 and paren is 3, leaving 6 - 3 - 2 = 1
      // character.
      cfg.Addr = std::string(head.substr(paren + 1, head.size() - paren - 2));
    }
    if (cfg.Net != "tcp" && cfg.Net != "unix") {
      return base::New(fmt::format("unknown network {}", cfg.Net));
    }
    if (cfg.Net == "tcp" && cfg.Addr.find(':') == std::string::npos) cfg.Addr += ":3306";
  }
  size_t q = tail.find('?');
  cfg.DBName = Unescape(tail.substr(0, q), false);
  if (q != std::string_view::npos) {
    std::string_view params = tail.substr(q + 1);
    while (!params.empty()) {
      size_t amp = params.find('&');
      std::string_view kv = params.substr(0, amp);
      params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
      size_t eq = kv.find('=');
      if (eq == std::string_view::npos)
        return base::New(fmt::format("invalid DSN: invalid parameter {}", kv));
      std::string key(kv.substr(0, eq));
      std::string value = Unescape(kv.substr(eq + 1), true);
      if (key == "parseTime") {
        if (value != "true" && value != "false" && value != "1" && value != "0") {
          return base::New("invalid bool value: " + value);
        }
        cfg.ParseTime = value == "true" || value == "1";
      } else if (key == "loc") {
        if (value != "UTC") return base::New("mysql: only loc=UTC is supported");
      } else if (key == "timeout") {
        if (base::Error err = base::ParseDuration(value, &cfg.Timeout)) return err;
      } else if (key == "charset") {
        cfg.Charset = value;
      } else {
        return base::New(fmt::format("mysql: unsupported DSN parameter {}", key));
      }
    }
  }
  *out = std::move(cfg);
  return {};
}

}  // namespace norq::sql::mysql
