// Test support for the migrator's tests: a logger that keeps every traced
// statement and every warning, a PostgreSQL-spelled dialect whose migrator
// is the generic one, and a handle opener.
//
// Thread-safety: Capture locks; the rest belongs to one test.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmar/db.h"
#include "velmar/logger/logger.h"

namespace norq::velmar::migrator::testing {

class Capture : public logger::Interface, public std::enable_shared_from_this<Capture> {
 public:
  void Error(const base::Context&, std::string_view msg) const override;
  void Info(const base::Context&, std::string_view) const override {}
  std::shared_ptr<logger::Interface> LogMode(logger::LogLevel) const override;
  void Trace(const base::Context&, base::Time, const logger::TraceFunc& fc,
             const base::Error&) override;
  void Warn(const base::Context&, std::string_view msg) const override;
  logger::LogLevel Level() const override { return logger::Info; }

  std::vector<std::string> Statements() const;
  std::vector<std::string> Warnings() const;
  std::vector<std::string> Errors() const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> statements_;
  mutable std::vector<std::string> warnings_;
  mutable std::vector<std::string> errors_;
};

// Opens a handle over dialect with the given logger; dry_run keeps every
// statement from the server.
DBPtr OpenWith(std::shared_ptr<Dialector> dialect, std::shared_ptr<Capture> log, bool dry_run);

// The PostgreSQL dialect over dsn (not connected until used), handing out
// the generic migrator.
std::shared_ptr<Dialector> GenericOverPostgres(const std::string& dsn,
                                               bool createIndexAfterCreateTable);

}  // namespace norq::velmar::migrator::testing
