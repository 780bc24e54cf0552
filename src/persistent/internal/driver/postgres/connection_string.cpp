/*
 * Reads the database name out of a PostgreSQL connection string and appends TLS parameters to one.
 * Both functions accept the keyword form and the URL form, told apart by isURL, and each form has
 * its own quoting: backslashes inside single quotes for keywords, percent escapes for URLs.
 * Nothing already in the string is removed or rewritten; settings are only added.
 */
#include "persistent/internal/driver/postgres/connection_string.h"

#include <cctype>
#include <utility>
#include <vector>

namespace norq::persistent::internal::driver::postgres {
namespace {

bool isURL(std::string_view conn) {
  return conn.starts_with("postgres://") || conn.starts_with("postgresql://");
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The URL's path, percent-decoded; false when an escape is malformed, as
// Go's url.Parse then fails.
bool urlPath(std::string_view conn, std::string* out) {
  // Relies on "://" being present, which findDBName checks through isURL before it calls this.
  size_t start = conn.find("://") + 3;
  size_t end = conn.find_first_of("?#", start);
  std::string_view rest =
      conn.substr(start, end == std::string_view::npos ? conn.npos : end - start);
  size_t slash = rest.find('/');
  out->clear();
  if (slash == std::string_view::npos) return true;
  std::string_view path = rest.substr(slash);
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out->push_back(path[i]);
      continue;
    }
    // A digit past the end counts as malformed, like one that is not hexadecimal.
    int hi = i + 1 < path.size() ? hexValue(path[i + 1]) : -1;
    int lo = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// A libpq keyword value in single quotes, backslashes and quotes escaped.
std::string keywordValue(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string percentEncode(std::string_view v) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because std::isalnum is undefined for negative values and the shifts below index
  // kHex.
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string findDBName(std::string_view conn) {
  size_t i = 0;
  while (i < conn.size()) {
    while (i < conn.size() && std::isspace(static_cast<unsigned char>(conn[i]))) ++i;
    size_t j = i;
    while (j < conn.size() && !std::isspace(static_cast<unsigned char>(conn[j]))) ++j;
    // Empty when the string ends in white space; then i reaches the end and the loop stops.
    std::string_view part = conn.substr(i, j - i);
    if (part.starts_with("dbname=")) return std::string(part.substr(7));
    i = j;
  }
  if (!isURL(conn)) return "";
  std::string path;
  if (!urlPath(conn, &path)) return "";
  // Only one slash goes: "/shop" gives "shop", "//shop" gives "/shop".
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

std::string withTLSSettings(std::string_view conn, const types::ClientOpts& opts) {
  if (!opts.UseSSL) return std::string(conn);
  std::vector<std::pair<std::string, std::string>> params;
  std::string mode = "verify-full";
  // Tested first, so accepting any certificate wins when both options are set.
  if (opts.SSLInsecureSkipVerify) {
    mode = "require";
  } else if (opts.SSLAllowInvalidHostnames) {
    mode = "verify-ca";
  }
  params.emplace_back("sslmode", mode);
  if (!opts.SSLCAFile.empty()) params.emplace_back("sslrootcert", opts.SSLCAFile);
  if (!opts.SSLPEMKeyfile.empty()) {
    params.emplace_back("sslcert", opts.SSLPEMKeyfile);
    params.emplace_back("sslkey", opts.SSLPEMKeyfile);
  }
  std::string out(conn);
  if (isURL(conn)) {
    size_t hash = out.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
      fragment = out.substr(hash);
      out.erase(hash);
    }
    // Only the first added parameter may need "?"; those after it take "&".
    char sep = out.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [k, v] : params) {
      out += sep + k + "=" + percentEncode(v);
      sep = '&';
    }
    return out + fragment;
  }
  for (const auto& [k, v] : params) out += " " + k + "=" + keywordValue(v);
  return out;
}

}  // namespace norq::persistent::internal::driver::postgres
