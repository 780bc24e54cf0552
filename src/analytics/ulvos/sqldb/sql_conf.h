// SQLConf, the settings every SQL analytics writer shares, with its
// PostgreSQL and MySQL parts, and Dialect, which turns them into the ORM
// dialect the writers open their handle with.
//
// Thread-safety: plain values; Dialect may run from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::velmar {
class Dialector;
}  // namespace norq::velmar

namespace re2 {
class RE2;
}  // namespace re2

namespace norq::analytics::ulvos::sqldb {

inline constexpr int64_t SQLDefaultQueryBatchSize = 1000;

struct PostgresConfig {
  bool PreferSimpleProtocol = false;
};
NORQ_RECORD(PostgresConfig, "ulvos",
            (PreferSimpleProtocol,
             R"(json:"prefer_simple_protocol" mapstructure:"prefer_simple_protocol")"));
NORQ_RECORD_EXTERN(PostgresConfig)

struct MysqlConfig {
  reflect::GoUint DefaultStringSize = 0;
  bool DisableDatetimePrecision = false;
  bool DontSupportRenameIndex = false;
  bool DontSupportRenameColumn = false;
  bool SkipInitializeWithVersion = false;
};
NORQ_RECORD(MysqlConfig, "ulvos",
            (DefaultStringSize, R"(json:"default_string_size" mapstructure:"default_string_size")"),
            (DisableDatetimePrecision,
             R"(json:"disable_datetime_precision" mapstructure:"disable_datetime_precision")"),
            (DontSupportRenameIndex,
             R"(json:"dont_support_rename_index" mapstructure:"dont_support_rename_index")"),
            (DontSupportRenameColumn,
             R"(json:"dont_support_rename_column" mapstructure:"dont_support_rename_column")"),
            (SkipInitializeWithVersion,
             R"(json:"skip_initialize_with_version" mapstructure:"skip_initialize_with_version")"));
NORQ_RECORD_EXTERN(MysqlConfig)

struct SQLConf {
  std::string EnvPrefix;
  std::string Type;
  std::string ConnectionString;
  PostgresConfig Postgres;
  MysqlConfig Mysql;
  bool TableSharding = false;
  std::string LogLevel;
  reflect::GoInt BatchSize = 0;
  bool MigrateShardedTables = false;
};
// meta_env_prefix keeps its JSON key: the settings decoder reads JSON keys.
NORQ_RECORD(SQLConf, "ulvos",
            (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
            (Type, R"(json:"type" mapstructure:"type")"),
            (ConnectionString, R"(json:"connection_string" mapstructure:"connection_string")"),
            (Postgres, R"(json:"postgres" mapstructure:"postgres")"),
            (Mysql, R"(json:"mysql" mapstructure:"mysql")"),
            (TableSharding, R"(json:"table_sharding" mapstructure:"table_sharding")"),
            (LogLevel, R"(json:"log_level" mapstructure:"log_level")"),
            (BatchSize, R"(json:"batch_size" mapstructure:"batch_size")"),
            (MigrateShardedTables,
             R"(json:"migrate_sharded_tables" mapstructure:"migrate_sharded_tables")"));
NORQ_RECORD_EXTERN(SQLConf)

// The ORM dialect the settings ask for: "mysql" over ConnectionString,
// "postgres" over a pool opened from the parsed ConnectionString (with the
// simple protocol when asked, and the session's time zone taken from a
// time_zone or TimeZone parameter). Any other type is refused.
base::Error Dialect(const SQLConf& conf, std::shared_ptr<velmar::Dialector>* out);

// "(time_zone|TimeZone)=(.*?)($|&| )": the second group is the zone.
const re2::RE2& timeZoneMatcher();

}  // namespace norq::analytics::ulvos::sqldb
