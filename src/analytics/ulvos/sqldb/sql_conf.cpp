#include "analytics/ulvos/sqldb/sql_conf.h"

#include <libpq-fe.h>
#include <re2/re2.h>

#include <string_view>
#include <utility>
#include <vector>

#include "dialect/mysql/dialector.h"
#include "dialect/postgres/dialector.h"

namespace norq::analytics::ulvos::sqldb {

NORQ_RECORD_INSTANCE(PostgresConfig)
NORQ_RECORD_INSTANCE(MysqlConfig)
NORQ_RECORD_INSTANCE(SQLConf)

const re2::RE2& timeZoneMatcher() {
  static const auto* matcher = new re2::RE2("(time_zone|TimeZone)=(.*?)($|&| )");
  return *matcher;
}

namespace {

// A value in libpq's key=value form: quoted, with ' and \ escaped.
std::string QuoteConninfoValue(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// The time_zone or TimeZone parameter is not one libpq knows: it names a
// session setting. It is taken out of the connection string here and
// handed to the server as the run-time parameter "timezone".
std::string WithoutTimeZoneParameter(const std::string& dsn) {
  re2::StringPiece input(dsn);
  re2::StringPiece whole, name, zone, sep;
  if (!re2::RE2::PartialMatch(input, "((time_zone|TimeZone)=(.*?)($|&| ))", &whole, &name, &zone,
                              &sep)) {
    return dsn;
  }
  size_t at = static_cast<size_t>(whole.data() - input.data());
  std::string out = dsn.substr(0, at);
  out += dsn.substr(at + static_cast<size_t>(whole.size()));
  // A URL's parameter list must not end in a separator.
  while (!out.empty() && (out.back() == '&' || out.back() == '?')) out.pop_back();
  return out;
}

// Parses dsn as libpq does (key=value or URL form) and writes it back in
// key=value form, with timezone added to the server options when set.
base::Error PostgresConninfo(const std::string& dsn, const std::string* timezone,
                             std::string* out) {
  char* errmsg = nullptr;
  PQconninfoOption* opts = PQconninfoParse(dsn.c_str(), &errmsg);
  if (opts == nullptr) {
    std::string msg = errmsg != nullptr ? errmsg : "cannot parse the connection string";
    if (errmsg != nullptr) PQfreemem(errmsg);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return base::New(msg);
  }
  std::string conninfo;
  std::string options;
  for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    if (std::string_view(o->keyword) == "options") {
      options = o->val;
      continue;
    }
    if (!conninfo.empty()) conninfo += ' ';
    conninfo += std::string(o->keyword) + "=" + QuoteConninfoValue(o->val);
  }
  PQconninfoFree(opts);
  if (timezone != nullptr) {
    std::string zone;
    // Blanks and backslashes in a server option are escaped with "\".
    for (char c : *timezone) {
      if (c == ' ' || c == '\\') zone.push_back('\\');
      zone.push_back(c);
    }
    options += std::string(options.empty() ? "" : " ") + "-c timezone=" + zone;
  }
  if (!options.empty()) {
    if (!conninfo.empty()) conninfo += ' ';
    conninfo += "options=" + QuoteConninfoValue(options);
  }
  *out = std::move(conninfo);
  return {};
}

base::Error PostgresDialect(const SQLConf& conf, std::shared_ptr<velmar::Dialector>* out) {
  std::string zone;
  std::string name;
  bool hasZone = re2::RE2::PartialMatch(conf.ConnectionString, timeZoneMatcher(), &name, &zone);
  // An empty zone would make the server refuse every connection; the
  // server's own zone is kept instead.
  std::string dsn;
  if (base::Error err = PostgresConninfo(
          hasZone ? WithoutTimeZoneParameter(conf.ConnectionString) : conf.ConnectionString,
          hasZone && !zone.empty() ? &zone : nullptr, &dsn)) {
    return err;
  }
  // Statements without arguments already go out in the simple protocol and
  // the ORM prepares none, so prefer_simple_protocol needs no switch here.
  *out = dialect::postgres::New(dialect::postgres::Config{.DSN = std::move(dsn), .Conn = nullptr});
  return {};
}

}  // namespace

base::Error Dialect(const SQLConf& conf, std::shared_ptr<velmar::Dialector>* out) {
  if (conf.Type == "mysql") {
    *out = dialect::mysql::New(
        dialect::mysql::Config{.DSN = conf.ConnectionString,
                               .Conn = nullptr,
                               .DefaultStringSize = conf.Mysql.DefaultStringSize,
                               .DisableDatetimePrecision = conf.Mysql.DisableDatetimePrecision,
                               .DontSupportRenameIndex = conf.Mysql.DontSupportRenameIndex,
                               .DontSupportRenameColumn = conf.Mysql.DontSupportRenameColumn,
                               .SkipInitializeWithVersion = conf.Mysql.SkipInitializeWithVersion});
    return {};
  }
  if (conf.Type == "postgres") return PostgresDialect(conf, out);
  return base::New("Unsupported `config_storage.type` value:" + conf.Type);
}

}  // namespace norq::analytics::ulvos::sqldb
