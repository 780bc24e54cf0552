// KespConfig: the configuration record of the whole service, with every
// nested record, described once so that the JSON codec, the environment
// binder and the configuration viewer walk the same fields.
//
// Tags: `json:"..."` gives the key of the configuration file (no key is
// omitted when empty); `drask:"obfuscate"` marks a field whose value
// the administrative views must never show. Members carry the Go field
// names, because the environment names are built from them
// ("VORL_NORQ_" + the upper-cased field-name path joined by "_").
//
// Thread-safety: plain values; the process-wide copy is reached only
// through GetConfig and SetGlobal (snapshot.h).
#pragma once

#include <cstdint>
#include <string>

#include "kv/store_config.h"
#include "reflect/reflect.h"

namespace norq::config {

using reflect::GoInt;
using reflect::GoUint;

// The tag key and value of the viewer mark.
inline constexpr std::string_view kViewerTagKey = "drask";
// The environment binder replaces the value of a field with this mark in its error messages, and
// carries the mark down to everything nested below that field.
inline constexpr std::string_view kViewerObfuscate = "obfuscate";

// In seconds, the unit of KespConfig::InvalidKeyCacheTTL, which GetDefaultConfig fills from it.
inline constexpr GoInt DefaultInvalidKeyCacheTTL = 180;
inline constexpr GoInt MaxInvalidKeyCacheTTL = 3600;
// GetDefaultConfig stores this in ThresholdLenTagList; a plain KespConfig holds 0 there instead.
inline constexpr GoInt THRESHOLD_LEN_TAG_LIST = 1000;

// Environment names join whole member names without splitting their words, so this field is
// VORL_NORQ_HEALTHCHECK_CACHERENEWALPERIOD while its file key is cache_renewal_period.
struct Healthcheck {
  GoInt CacheRenewalPeriod = 0;
};
// Each struct is followed by such a description of its members. A new member has to be listed as
// well, or the code that walks the fields passes it by. The order counts too: the environment is
// bound in field order and stops at the first failure.
NORQ_RECORD(Healthcheck, "config", (CacheRenewalPeriod, R"(json:"cache_renewal_period")"));

// Both members carry the viewer mark, so a new member that must stay hidden needs its own mark in
// the list below.
struct CertData {
  std::string CertFile;
  std::string KeyFile;
};
NORQ_RECORD(CertData, "config", (CertFile, R"(json:"cert_file" drask:"obfuscate")"),
            (KeyFile, R"(json:"key_file" drask:"obfuscate")"));

// KespConfig holds this record twice, so a change here reaches both. The environment tells them
// apart by the prefixes VORL_NORQ_SERVEROPTIONS_ and VORL_NORQ_HTTPSERVEROPTIONS_.
struct ServerOptions {
  bool UseSSL = false;
  CertData Certificate;
  // A 16-bit number, unlike StorageConfig::MinVersion, which is text.
  uint16_t MinVersion = 0;
  // Names from the cipherSuites() map; the TLS set-up drops unknown ones silently, so a misspelt
  // name just goes missing.
  reflect::Slice<std::string> Ciphers;
  reflect::Slice<std::string> SSLCertificates;
  GoInt MaxConnectionIdleTime = 0;
  GoInt MaxConnections = 0;
};
// File keys and member names may differ: Ciphers is ssl_ciphers in the file but
// VORL_NORQ_SERVEROPTIONS_CIPHERS in the environment. Renaming a member therefore changes its
// environment name even if the key stays.
NORQ_RECORD(ServerOptions, "config", (UseSSL, R"(json:"use_ssl")"),
            (Certificate, R"(json:"certificate")"), (MinVersion, R"(json:"min_version")"),
            (Ciphers, R"(json:"ssl_ciphers")"),
            (SSLCertificates, R"(json:"ssl_certificates" drask:"obfuscate")"),
            (MaxConnectionIdleTime, R"(json:"max_connection_idle_time")"),
            (MaxConnections, R"(json:"max_connections")"));

// The record of the "security" key; Go declares it without a type name.
struct Security {
  std::string PrivateCertificateEncodingSecret;
  bool EnableHTTPSecureEndpoints = false;
  std::string Secret;
};
// The two secrets are marked; the flag between them is not and may be shown.
NORQ_RECORD(Security, "config",
            (PrivateCertificateEncodingSecret,
             R"(json:"private_certificate_encoding_secret" drask:"obfuscate")"),
            (EnableHTTPSecureEndpoints, R"(json:"enable_http_secure_endpoints")"),
            (Secret, R"(json:"secret" drask:"obfuscate")"));

// Part of StorageConfig, so it exists once under Storage and once under AnalyticsStorage. None of
// its members is marked.
struct IAMAuthConfig {
  std::string Provider;
  std::string ServiceAccount;
  // As this is a string, binding accepts any text; a malformed duration can only come to light
  // where it is parsed.
  std::string TokenRefreshBeforeExpiry;  // a duration text
  bool Enabled = false;
};
NORQ_RECORD(IAMAuthConfig, "config", (Provider, R"(json:"provider")"),
            (ServiceAccount, R"(json:"service_account")"),
            (TokenRefreshBeforeExpiry, R"(json:"token_refresh_before_expiry")"),
            (Enabled, R"(json:"enabled")"));

// One record type for two places in KespConfig, Storage and AnalyticsStorage. GetDefaultConfig
// fills type, host and port of the first and leaves the second at zero.
struct StorageConfig {
  // Only declared here; the definitions are in kesp_config.cpp, so files that include this header
  // link to that one copy.
  NORQ_RECORD_SPECIAL_MEMBERS(StorageConfig);

  std::string Type;
  std::string Host;
  GoInt Port = 0;
  std::string MasterName;
  std::string SentinelPassword;
  std::string Username;
  std::string Password;
  GoInt Database = 0;
  GoInt MaxIdle = 0;
  GoInt MaxActive = 0;
  bool EnableCluster = false;
  // In the environment "a:6379,b:6380" gives two entries here, with the ports kept as text. The
  // same text given to Addrs below yields the two whole elements "a:6379" and "b:6380".
  reflect::Map<std::string, std::string> Hosts;  // host to port
  reflect::Slice<std::string> Addrs;             // "host:port"
  // This and the next flag are separate from UseSSL and SSLInsecureSkipVerify further down; each
  // has its own key, and setting one does not change the other.
  bool RedisUseSSL = false;
  bool RedisSSLInsecureSkipVerify = false;
  bool Debug = false;
  GoInt Timeout = 0;
  bool UseSSL = false;
  bool SSLInsecureSkipVerify = false;
  std::string CAFile;
  std::string CertFile;
  std::string KeyFile;
  std::string MaxVersion;
  std::string MinVersion;
  IAMAuthConfig IAMAuth;
};
// MaxIdle and MaxActive have file keys starting with optimisation_, which their environment names
// lack: VORL_NORQ_STORAGE_MAXIDLE. The passwords, Addrs and the three file paths are marked, while
// Host, Hosts and Username are not.
NORQ_RECORD(StorageConfig, "config", (Type, R"(json:"type")"), (Host, R"(json:"host")"),
            (Port, R"(json:"port")"), (MasterName, R"(json:"master_name")"),
            (SentinelPassword, R"(json:"sentinel_password" drask:"obfuscate")"),
            (Username, R"(json:"username")"), (Password, R"(json:"password" drask:"obfuscate")"),
            (Database, R"(json:"database")"), (MaxIdle, R"(json:"optimisation_max_idle")"),
            (MaxActive, R"(json:"optimisation_max_active")"),
            (EnableCluster, R"(json:"enable_cluster")"), (Hosts, R"(json:"hosts")"),
            (Addrs, R"(json:"addrs" drask:"obfuscate")"), (RedisUseSSL, R"(json:"redis_use_ssl")"),
            (RedisSSLInsecureSkipVerify, R"(json:"redis_ssl_insecure_skip_verify")"),
            (Debug, R"(json:"debug")"), (Timeout, R"(json:"timeout")"),
            (UseSSL, R"(json:"use_ssl")"),
            (SSLInsecureSkipVerify, R"(json:"ssl_insecure_skip_verify")"),
            (CAFile, R"(json:"ca_file" drask:"obfuscate")"),
            (CertFile, R"(json:"cert_file" drask:"obfuscate")"),
            (KeyFile, R"(json:"key_file" drask:"obfuscate")"),
            (MaxVersion, R"(json:"max_version")"), (MinVersion, R"(json:"min_version")"),
            (IAMAuth, R"(json:"iam_auth")"));

// The kind of master database: "mongo", "postgres" or "dummy".
struct DBType : std::string {
  using std::string::string;
  using std::string::operator=;
};
// Registers DBType under its own name, since a class derived from std::string is a distinct type.
// The type itself accepts any text, so the set of valid kinds is not enforced here.
NORQ_NAMED(DBType, "config", "DBType");

// The kind that GetDefaultConfig selects.
inline constexpr std::string_view kDBTypeMongo = "mongo";

struct PostgresConfig {
  bool PreferSimpleProtocol = false;
};
NORQ_RECORD(PostgresConfig, "config", (PreferSimpleProtocol, R"(json:"prefer_simple_protocol")"));

struct MysqlConfig {
  // Unsigned, so a negative number in the environment fails to convert and ends the binding there.
  GoUint DefaultStringSize = 0;
  bool DisableDatetimePrecision = false;
  bool DontSupportRenameIndex = false;
  bool DontSupportRenameColumn = false;
  bool SkipInitializeWithVersion = false;
};
NORQ_RECORD(MysqlConfig, "config", (DefaultStringSize, R"(json:"default_string_size")"),
            (DisableDatetimePrecision, R"(json:"disable_datetime_precision")"),
            (DontSupportRenameIndex, R"(json:"dont_support_rename_index")"),
            (DontSupportRenameColumn, R"(json:"dont_support_rename_column")"),
            (SkipInitializeWithVersion, R"(json:"skip_initialize_with_version")"));

// The MongoDB drivers the analytics writers know.
inline constexpr std::string_view kDriverMongoGo = "mongo-go";
// AnalyticsConfig::Driver is plain text and starts empty; GetDefaultConfig does not choose a
// driver.
inline constexpr std::string_view kDriverMgo = "mgo";

// Settings for the different database kinds lie side by side, with Type naming the kind.
// GetDefaultConfig sets Type and ConnectionString and leaves the rest at zero.
struct AnalyticsConfig {
  DBType Type;
  std::string ConnectionString;
  bool TableSharding = false;
  GoInt BatchSize = 0;
  PostgresConfig Postgres;
  MysqlConfig Mysql;
  // A field apart from ConnectionString, with its own key; the default record leaves it empty.
  std::string MongoURL;
  bool MongoUseSSL = false;
  bool MongoSSLInsecureSkipVerify = false;
  bool MongoSSLAllowInvalidHostnames = false;
  std::string MongoSSLCAFile;
  std::string MongoSSLPEMKeyfile;
  std::string MongoSessionConsistency;
  // Separate from BatchSize above; a value for one is not carried over to the other.
  GoInt MongoBatchSize = 0;
  std::string Driver;
  bool MongoDirectConnection = false;
  reflect::Slice<std::string> MongoIgnoreAggregations;
  bool MongoEnableAggregateSelfHealing = false;
};
// ConnectionString and MongoURL are marked because such addresses can contain a user name and
// password.
NORQ_RECORD(AnalyticsConfig, "config", (Type, R"(json:"type")"),
            (ConnectionString, R"(json:"connection_string" drask:"obfuscate")"),
            (TableSharding, R"(json:"table_sharding")"), (BatchSize, R"(json:"batch_size")"),
            (Postgres, R"(json:"postgres")"), (Mysql, R"(json:"mysql")"),
            (MongoURL, R"(json:"mongo_url" drask:"obfuscate")"),
            (MongoUseSSL, R"(json:"mongo_use_ssl")"),
            (MongoSSLInsecureSkipVerify, R"(json:"mongo_ssl_insecure_skip_verify")"),
            (MongoSSLAllowInvalidHostnames, R"(json:"mongo_ssl_allow_invalid_hostnames")"),
            (MongoSSLCAFile, R"(json:"mongo_ssl_ca_file" drask:"obfuscate")"),
            (MongoSSLPEMKeyfile, R"(json:"mongo_ssl_pem_keyfile" drask:"obfuscate")"),
            (MongoSessionConsistency, R"(json:"mongo_session_consistency")"),
            (MongoBatchSize, R"(json:"mongo_batch_size")"), (Driver, R"(json:"driver")"),
            (MongoDirectConnection, R"(json:"mongo_direct_connection")"),
            (MongoIgnoreAggregations, R"(json:"mongo_ignore_aggregations")"),
            (MongoEnableAggregateSelfHealing, R"(json:"mongo_enable_aggregate_self_healing")"));

// The default record gives the batch size, worker count, warm-up and group key time their values
// but leaves Enabled false, so switching it on is enough to use them.
struct SyncWorkerConfig {
  bool Enabled = false;
  // Independent of KespConfig::HashKeys, which is true in the default record while this one stays
  // false.
  bool HashKeys = false;
  GoInt MaxBatchSize = 0;
  GoInt TimeBetweenBatches = 0;  // seconds
  GoInt MaxWorkers = 0;
  GoInt WarmupTime = 0;   // seconds
  GoInt GroupKeyTTL = 0;  // seconds
};
NORQ_RECORD(SyncWorkerConfig, "config", (Enabled, R"(json:"enabled")"),
            (HashKeys, R"(json:"hash_keys")"), (MaxBatchSize, R"(json:"max_batch_size")"),
            (TimeBetweenBatches, R"(json:"time_between_batches")"),
            (MaxWorkers, R"(json:"max_workers")"), (WarmupTime, R"(json:"warmup_time")"),
            (GroupKeyTTL, R"(json:"group_key_ttl")"));

// The root of the configuration. Its initialisers are all zero or empty, and that is the state
// loadConfigFromEnvs resets to when the file is omitted; the values of GetDefaultConfig are not
// put back.
struct KespConfig {
  GoInt ListenPort = 0;
  GoInt HealthCheckPort = 0;
  // The type is written with its namespace because the member has the same name and would
  // otherwise change what that name means inside the class.
  config::Healthcheck Healthcheck;
  GoInt HTTPPort = 0;
  bool HTTPProfile = false;
  config::ServerOptions ServerOptions;
  config::ServerOptions HTTPServerOptions;
  config::Security Security;
  StorageConfig Storage;
  config::AnalyticsConfig AnalyticsConfig;
  bool HashKeys = false;
  int64_t SessionTimeout = 0;    // seconds
  // The default of 180 is three minutes; MaxInvalidKeyCacheTTL, in the same unit, is one hour.
  GoInt InvalidKeyCacheTTL = 0;  // seconds
  bool ForwardAnalyticsToUlvo = false;
  bool EnableMultipleAnalyticsKeys = false;
  bool DontStoreSelective = false;
  bool DontStoreAggregates = false;
  // The file keys of this and the next field say org_session, not org_cache, though the
  // environment names follow the members: VORL_NORQ_ORGCACHEEXPIRATION.
  GoInt OrgCacheExpiration = 0;  // minutes
  GoInt OrgCacheCleanup = 0;     // minutes
  bool EnableKeyRotation = false;
  reflect::Slice<std::string> AggregatesIgnoreTags;
  bool TrackAllPaths = false;
  bool StoreAnalyticsPerMinute = false;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  GoInt ThresholdLenTagList = 0;
  bool OmitAnalyticsIndexCreation = false;
  // The misspelling is the field's Go name, and so part of its environment
  // name VORL_NORQ_ENABLESEPERATEANALYTICSSTORE.
  bool EnableSeperateAnalyticsStore = false;
  StorageConfig AnalyticsStorage;
  std::string LogLevel;
  bool EnableKeyLogging = false;
  SyncWorkerConfig SyncWorker;
  bool EnableOwnership = false;
  bool EscapeDotsInOASPaths = false;
  // The binder walks this record like the others, except that its Stores member is decoded as one
  // JSON text and not item by item.
  kv::Config KV;
};
// Some keys cannot be guessed from the members: HTTPProfile is enable_http_profiler and
// DontStoreAggregates is dont_store_aggregate. EnableSeperateAnalyticsStore has the usual spelling
// in its key, so file and environment differ there. The mark on KV covers the whole record below
// it, so a conversion error in any store shows the masked text.
NORQ_RECORD(KespConfig, "config", (ListenPort, R"(json:"listen_port")"),
            (HealthCheckPort, R"(json:"healthcheck_port")"), (Healthcheck, R"(json:"healthcheck")"),
            (HTTPPort, R"(json:"http_port")"), (HTTPProfile, R"(json:"enable_http_profiler")"),
            (ServerOptions, R"(json:"server_options")"),
            (HTTPServerOptions, R"(json:"http_server_options")"), (Security, R"(json:"security")"),
            (Storage, R"(json:"storage")"), (AnalyticsConfig, R"(json:"analytics")"),
            (HashKeys, R"(json:"hash_keys")"), (SessionTimeout, R"(json:"session_timeout")"),
            (InvalidKeyCacheTTL, R"(json:"invalid_key_cache_ttl")"),
            (ForwardAnalyticsToUlvo, R"(json:"forward_analytics_to_ulvo")"),
            (EnableMultipleAnalyticsKeys, R"(json:"enable_multiple_analytics_keys")"),
            (DontStoreSelective, R"(json:"dont_store_selective")"),
            (DontStoreAggregates, R"(json:"dont_store_aggregate")"),
            (OrgCacheExpiration, R"(json:"org_session_expiration")"),
            (OrgCacheCleanup, R"(json:"org_session_cleanup")"),
            (EnableKeyRotation, R"(json:"enable_key_rotation")"),
            (AggregatesIgnoreTags, R"(json:"aggregates_ignore_tags")"),
            (TrackAllPaths, R"(json:"track_all_paths")"),
            (StoreAnalyticsPerMinute, R"(json:"store_analytics_per_minute")"),
            (IgnoreTagPrefixList, R"(json:"ignore_tag_prefix_list")"),
            (ThresholdLenTagList, R"(json:"threshold_len_tag_list")"),
            (OmitAnalyticsIndexCreation, R"(json:"omit_analytics_index_creation")"),
            (EnableSeperateAnalyticsStore, R"(json:"enable_separate_analytics_store")"),
            (AnalyticsStorage, R"(json:"analytics_storage")"), (LogLevel, R"(json:"log_level")"),
            (EnableKeyLogging, R"(json:"enable_key_logging")"),
            (SyncWorker, R"(json:"sync_worker_config")"),
            (EnableOwnership, R"(json:"enable_ownership")"),
            (EscapeDotsInOASPaths, R"(json:"escape_dots_in_oas_paths")"),
            (KV, R"(json:"kv" drask:"obfuscate")"));

}  // namespace norq::config
