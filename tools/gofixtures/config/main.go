// Command config writes the default configuration file as Go's
// encoding/json MarshalIndent (four spaces) prints the default record, for
// the C++ loader's golden test.
//
// Usage: GOPROXY=off go run main.go <testdata dir>
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
)

type Healthcheck struct {
	CacheRenewalPeriod int `json:"cache_renewal_period"`
}

type CertData struct {
	CertFile string `json:"cert_file" drask:"obfuscate"`
	KeyFile  string `json:"key_file" drask:"obfuscate"`
}

type ServerOptions struct {
	UseSSL                bool     `json:"use_ssl"`
	Certificate           CertData `json:"certificate"`
	MinVersion            uint16   `json:"min_version"`
	Ciphers               []string `json:"ssl_ciphers"`
	SSLCertificates       []string `json:"ssl_certificates" drask:"obfuscate"`
	MaxConnectionIdleTime int      `json:"max_connection_idle_time"`
	MaxConnections        int      `json:"max_connections"`
}

type IAMAuthConfig struct {
	Provider                 string `json:"provider"`
	ServiceAccount           string `json:"service_account"`
	TokenRefreshBeforeExpiry string `json:"token_refresh_before_expiry"`
	Enabled                  bool   `json:"enabled"`
}

type StorageConfig struct {
	Type                       string            `json:"type"`
	Host                       string            `json:"host"`
	Port                       int               `json:"port"`
	MasterName                 string            `json:"master_name"`
	SentinelPassword           string            `json:"sentinel_password" drask:"obfuscate"`
	Username                   string            `json:"username"`
	Password                   string            `json:"password" drask:"obfuscate"`
	Database                   int               `json:"database"`
	MaxIdle                    int               `json:"optimisation_max_idle"`
	MaxActive                  int               `json:"optimisation_max_active"`
	EnableCluster              bool              `json:"enable_cluster"`
	Hosts                      map[string]string `json:"hosts"`
	Addrs                      []string          `json:"addrs" drask:"obfuscate"`
	RedisUseSSL                bool              `json:"redis_use_ssl"`
	RedisSSLInsecureSkipVerify bool              `json:"redis_ssl_insecure_skip_verify"`
	Debug                      bool              `json:"debug"`
	Timeout                    int               `json:"timeout"`
	UseSSL                     bool              `json:"use_ssl"`
	SSLInsecureSkipVerify      bool              `json:"ssl_insecure_skip_verify"`
	CAFile                     string            `json:"ca_file" drask:"obfuscate"`
	CertFile                   string            `json:"cert_file" drask:"obfuscate"`
	KeyFile                    string            `json:"key_file" drask:"obfuscate"`
	MaxVersion                 string            `json:"max_version"`
	MinVersion                 string            `json:"min_version"`
	IAMAuth                    IAMAuthConfig     `json:"iam_auth"`
}

type DBType string

type PostgresConfig struct {
	PreferSimpleProtocol bool `json:"prefer_simple_protocol"`
}

type MysqlConfig struct {
	DefaultStringSize         uint `json:"default_string_size"`
	DisableDatetimePrecision  bool `json:"disable_datetime_precision"`
	DontSupportRenameIndex    bool `json:"dont_support_rename_index"`
	DontSupportRenameColumn   bool `json:"dont_support_rename_column"`
	SkipInitializeWithVersion bool `json:"skip_initialize_with_version"`
}

type AnalyticsConfig struct {
	Type                            DBType         `json:"type"`
	ConnectionString                string         `json:"connection_string" drask:"obfuscate"`
	TableSharding                   bool           `json:"table_sharding"`
	BatchSize                       int            `json:"batch_size"`
	Postgres                        PostgresConfig `json:"postgres"`
	Mysql                           MysqlConfig    `json:"mysql"`
	MongoURL                        string         `json:"mongo_url" drask:"obfuscate"`
	MongoUseSSL                     bool           `json:"mongo_use_ssl"`
	MongoSSLInsecureSkipVerify      bool           `json:"mongo_ssl_insecure_skip_verify"`
	MongoSSLAllowInvalidHostnames   bool           `json:"mongo_ssl_allow_invalid_hostnames"`
	MongoSSLCAFile                  string         `json:"mongo_ssl_ca_file" drask:"obfuscate"`
	MongoSSLPEMKeyfile              string         `json:"mongo_ssl_pem_keyfile" drask:"obfuscate"`
	MongoSessionConsistency         string         `json:"mongo_session_consistency"`
	MongoBatchSize                  int            `json:"mongo_batch_size"`
	Driver                          string         `json:"driver"`
	MongoDirectConnection           bool           `json:"mongo_direct_connection"`
	MongoIgnoreAggregations         []string       `json:"mongo_ignore_aggregations"`
	MongoEnableAggregateSelfHealing bool           `json:"mongo_enable_aggregate_self_healing"`
}

type SyncWorkerConfig struct {
	Enabled            bool `json:"enabled"`
	HashKeys           bool `json:"hash_keys"`
	MaxBatchSize       int  `json:"max_batch_size"`
	TimeBetweenBatches int  `json:"time_between_batches"`
	MaxWorkers         int  `json:"max_workers"`
	WarmupTime         int  `json:"warmup_time"`
	GroupKeyTTL        int  `json:"group_key_ttl"`
}

type StoreConfig struct {
	Type     string          `json:"type"`
	Required bool            `json:"required"`
	Config   json.RawMessage `json:"config,omitempty"`
}

type KVConfig struct {
	Stores map[string]StoreConfig `json:"stores"`
}

type KespConfig struct {
	ListenPort        int           `json:"listen_port"`
	HealthCheckPort   int           `json:"healthcheck_port"`
	Healthcheck       Healthcheck   `json:"healthcheck"`
	HTTPPort          int           `json:"http_port"`
	HTTPProfile       bool          `json:"enable_http_profiler"`
	ServerOptions     ServerOptions `json:"server_options"`
	HTTPServerOptions ServerOptions `json:"http_server_options"`
	Security          struct {
		PrivateCertificateEncodingSecret string `json:"private_certificate_encoding_secret" drask:"obfuscate"`
		EnableHTTPSecureEndpoints        bool   `json:"enable_http_secure_endpoints"`
		Secret                           string `json:"secret" drask:"obfuscate"`
	} `json:"security"`
	Storage                      StorageConfig    `json:"storage"`
	AnalyticsConfig              AnalyticsConfig  `json:"analytics"`
	HashKeys                     bool             `json:"hash_keys"`
	SessionTimeout               int64            `json:"session_timeout"`
	InvalidKeyCacheTTL           int              `json:"invalid_key_cache_ttl"`
	ForwardAnalyticsToUlvo       bool             `json:"forward_analytics_to_ulvo"`
	EnableMultipleAnalyticsKeys  bool             `json:"enable_multiple_analytics_keys"`
	DontStoreSelective           bool             `json:"dont_store_selective"`
	DontStoreAggregates          bool             `json:"dont_store_aggregate"`
	OrgCacheExpiration           int              `json:"org_session_expiration"`
	OrgCacheCleanup              int              `json:"org_session_cleanup"`
	EnableKeyRotation            bool             `json:"enable_key_rotation"`
	AggregatesIgnoreTags         []string         `json:"aggregates_ignore_tags"`
	TrackAllPaths                bool             `json:"track_all_paths"`
	StoreAnalyticsPerMinute      bool             `json:"store_analytics_per_minute"`
	IgnoreTagPrefixList          []string         `json:"ignore_tag_prefix_list"`
	ThresholdLenTagList          int              `json:"threshold_len_tag_list"`
	OmitAnalyticsIndexCreation   bool             `json:"omit_analytics_index_creation"`
	EnableSeperateAnalyticsStore bool             `json:"enable_separate_analytics_store"`
	AnalyticsStorage             StorageConfig    `json:"analytics_storage"`
	LogLevel                     string           `json:"log_level"`
	EnableKeyLogging             bool             `json:"enable_key_logging"`
	SyncWorker                   SyncWorkerConfig `json:"sync_worker_config"`
	EnableOwnership              bool             `json:"enable_ownership"`
	EscapeDotsInOASPaths         bool             `json:"escape_dots_in_oas_paths"`
	KV                           KVConfig         `json:"kv" drask:"obfuscate"`
}

func defaultConfig() KespConfig {
	var c KespConfig
	c.ListenPort = 9090
	c.Healthcheck.CacheRenewalPeriod = 10
	c.HTTPPort = 8181
	c.Storage.Type = "redis"
	c.Storage.Host = "localhost"
	c.Storage.Port = 6379
	c.AnalyticsConfig.Type = "mongo"
	c.AnalyticsConfig.ConnectionString = "mongodb://localhost:27017/vorl_analytics"
	c.HashKeys = true
	c.InvalidKeyCacheTTL = 180
	c.OrgCacheExpiration = 60
	c.OrgCacheCleanup = 60
	c.ThresholdLenTagList = 1000
	c.SyncWorker.MaxBatchSize = 1000
	c.SyncWorker.MaxWorkers = 10000
	c.SyncWorker.WarmupTime = 2
	c.SyncWorker.GroupKeyTTL = 180
	return c
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: config <testdata dir>")
		os.Exit(2)
	}
	data, err := json.MarshalIndent(defaultConfig(), "", "    ")
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	if err := os.WriteFile(filepath.Join(os.Args[1], "default.conf"), data, 0o644); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
