// BaseMongoConf, the connection settings of every MongoDB writer, and
// MongoConf, the settings of the raw, MCP and GraphQL MongoDB writers.
//
// The keys serve both the decoded settings (JSON names) and, through the
// field names, the environment overlay; MongoDBType also answers to the
// bare MONGO_DB_TYPE variable that older deployments set.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::analytics::ulvos::mongodb {

// Steers index creation only.
enum MongoType : reflect::GoInt { StandardMongo = 0, AWSDocumentDB = 1, CosmosDB = 2 };

struct BaseMongoConf {
  std::string EnvPrefix;
  std::string MongoURL;
  bool MongoUseSSL = false;
  bool MongoSSLInsecureSkipVerify = false;
  bool MongoSSLAllowInvalidHostnames = false;
  std::string MongoSSLCAFile;
  std::string MongoSSLPEMKeyfile;
  reflect::GoInt MongoDBType = StandardMongo;
  bool OmitIndexCreation = false;
  std::string MongoSessionConsistency;
  std::string MongoDriverType;
  bool MongoDirectConnection = false;

  // The connection string fit for logs: credentials masked.
  std::string GetBlurredURL() const;
};
NORQ_RECORD(
    BaseMongoConf, "ulvos", (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (MongoURL, R"(json:"mongo_url" mapstructure:"mongo_url")"),
    (MongoUseSSL, R"(json:"mongo_use_ssl" mapstructure:"mongo_use_ssl")"),
    (MongoSSLInsecureSkipVerify,
     R"(json:"mongo_ssl_insecure_skip_verify" mapstructure:"mongo_ssl_insecure_skip_verify")"),
    (MongoSSLAllowInvalidHostnames,
     R"(json:"mongo_ssl_allow_invalid_hostnames" mapstructure:"mongo_ssl_allow_invalid_hostnames")"),
    (MongoSSLCAFile, R"(json:"mongo_ssl_ca_file" mapstructure:"mongo_ssl_ca_file")"),
    (MongoSSLPEMKeyfile, R"(json:"mongo_ssl_pem_keyfile" mapstructure:"mongo_ssl_pem_keyfile")"),
    (MongoDBType, R"(json:"mongo_db_type" mapstructure:"mongo_db_type" envconfig:"MONGO_DB_TYPE")"),
    (OmitIndexCreation, R"(json:"omit_index_creation" mapstructure:"omit_index_creation")"),
    (MongoSessionConsistency,
     R"(json:"mongo_session_consistency" mapstructure:"mongo_session_consistency")"),
    (MongoDriverType, R"(json:"driver" mapstructure:"driver")"),
    (MongoDirectConnection,
     R"(json:"mongo_direct_connection" mapstructure:"mongo_direct_connection")"));

struct MongoConf {
  BaseMongoConf Base;
  std::string CollectionName;
  reflect::GoInt MaxInsertBatchSizeBytes = 0;
  reflect::GoInt MaxDocumentSizeBytes = 0;
  reflect::GoInt CollectionCapMaxSizeBytes = 0;
  bool CollectionCapEnable = false;
};
NORQ_RECORD(
    MongoConf, "ulvos", (Base, R"(mapstructure:",squash")", Embedded),
    (CollectionName, R"(json:"collection_name" mapstructure:"collection_name")"),
    (MaxInsertBatchSizeBytes,
     R"(json:"max_insert_batch_size_bytes" mapstructure:"max_insert_batch_size_bytes")"),
    (MaxDocumentSizeBytes,
     R"(json:"max_document_size_bytes" mapstructure:"max_document_size_bytes")"),
    (CollectionCapMaxSizeBytes,
     R"(json:"collection_cap_max_size_bytes" mapstructure:"collection_cap_max_size_bytes")"),
    (CollectionCapEnable, R"(json:"collection_cap_enable" mapstructure:"collection_cap_enable")"));

}  // namespace norq::analytics::ulvos::mongodb
