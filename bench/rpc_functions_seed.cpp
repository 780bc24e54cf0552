// Writes what bench/rpc_functions_bench.cpp reads into the master store, as
// the control plane would: one organisation with hybrid mode on and <count>
// copies of a fully populated classic API definition (each with its own id
// and API id). Into MongoDB the definitions go in the bridge's own BSON
// form; into PostgreSQL as rows of "vorl_apis" written through the SQL
// master store's own handle (its table migration and column mapping), so
// the store reads back exactly what it would have written.
//
//   norq_rpc_functions_seed <mongodb url with database> <org id> <count> <definition.json>
//   norq_rpc_functions_seed <libpq connection string> <org id> <count> <definition.json>
//                           [<openapi document.json>]
//
// Anything but a mongodb:// URL is taken for PostgreSQL; name the schema
// in it (options='-c search_path=...'). With an OpenAPI document, every
// definition is an OpenAPI one stored with that document, whose title
// names the definition so that no two stored documents are the same text
// (the data layer caches parsed documents by their text).
//
// Thread-safety: a single-threaded tool.
#include <mongoc/mongoc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "config/snapshot.h"
#include "encoding/bson/marshal.h"
#include "encoding/json/decode.h"
#include "models/api_definition.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"
#include "storage/store/sql_store.h"
#include "velmar/db.h"

namespace {

bool Insert(mongoc_collection_t* coll, const std::string& raw) {
  bson_t doc;
  if (!bson_init_static(&doc, reinterpret_cast<const uint8_t*>(raw.data()), raw.size())) {
    return false;
  }
  bson_error_t error;
  if (!mongoc_collection_insert_one(coll, &doc, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "insert: %s\n", error.message);
    return false;
  }
  return true;
}

// The fixture as the organisation's definition; false when it does not
// parse.
bool Definition(const std::string& json, const std::string& org, norq::models::APIDefinition* api) {
  if (norq::base::Error err = norq::encoding::json::Unmarshal(json, &api->APIDefinition)) {
    std::fprintf(stderr, "definition: %s\n", err.Message().c_str());
    return false;
  }
  // The fixture holds the largest unsigned skew, which no document or
  // bigint column can store; a control plane never writes one.
  api->APIDefinition.JWTIssuedAtValidationSkew = 0;
  api->APIDefinition.OrgID = org;
  api->APIDefinition.Active = true;
  return true;
}

// The document stored with definition i: oas with its title naming i.
bool OpenAPIDocument(const std::string& oas, long i, norq::persistent::model::DBM* doc) {
  if (norq::base::Error err = norq::encoding::json::Unmarshal(oas, doc)) {
    std::fprintf(stderr, "openapi document: %s\n", err.Message().c_str());
    return false;
  }
  auto info = doc->find("info");
  auto* fields =
      info == doc->end() ? nullptr : info->second.MutableAs<norq::reflect::Dynamic::Object>();
  if (fields == nullptr) {
    std::fprintf(stderr, "openapi document: no info object\n");
    return false;
  }
  (*fields)["title"] = norq::reflect::Dynamic::Of("bench api " + std::to_string(i));
  return true;
}

int SeedPostgres(const std::string& dsn, const std::string& org, long count,
                 const std::string& json, const std::string& oas) {
  norq::models::APIDefinition api;
  if (!Definition(json, org, &api)) return 1;
  api.APIDefinition.IsOAS = !oas.empty();
  norq::config::SetGlobal([&](norq::config::KespConfig* c) {
    c->AnalyticsConfig.Type = "postgres";
    c->AnalyticsConfig.ConnectionString = dsn;
  });
  norq::storage::store::SQLStore store;
  if (norq::base::Error err = store.Connect()) {
    std::fprintf(stderr, "connect: %s\n", err.Message().c_str());
    return 1;
  }
  std::shared_ptr<norq::velmar::DB> db = store.DBSession();
  auto fail = [](const char* what, const norq::base::Error& err) {
    std::fprintf(stderr, "%s: %s\n", what, err.Message().c_str());
    return 1;
  };
  // The organisations table as the control plane keeps it.
  if (auto err = db->Exec("CREATE TABLE IF NOT EXISTS vorl_organisations (_id varchar(24) "
                          "PRIMARY KEY, hybrid_enabled boolean)")
                     ->Error) {
    return fail("organisations", err);
  }
  if (auto err = db->Exec("INSERT INTO vorl_organisations VALUES (?, true)", {org})->Error) {
    return fail("organisation", err);
  }
  for (long i = 0; i < count; ++i) {
    api.APIDefinition.Id = norq::persistent::model::NewObjectID();
    api.APIDefinition.APIID = "bench-api-" + std::to_string(i);
    if (!oas.empty() && !OpenAPIDocument(oas, i, &api.OASDoc)) return 1;
    if (auto err = db->Create(norq::reflect::Dynamic::Of(api))->Error) return fail("insert", err);
  }
  return 0;
}

int Seed(mongoc_client_t* client, const char* db, const std::string& org, long count,
         const std::string& json) {
  norq::models::APIDefinition api;
  if (!Definition(json, org, &api)) return 1;
  mongoc_collection_t* apis = mongoc_client_get_collection(client, db, "vorl_apis");
  mongoc_collection_t* orgs = mongoc_client_get_collection(client, db, "vorl_organisations");
  bool ok = true;
  for (long i = 0; ok && i < count; ++i) {
    api.APIDefinition.Id = norq::persistent::model::NewObjectID();
    api.APIDefinition.APIID = "bench-api-" + std::to_string(i);
    std::string raw;
    if (norq::base::Error err = norq::encoding::bson::Marshal(api, &raw)) {
      std::fprintf(stderr, "encode: %s\n", err.Message().c_str());
      ok = false;
    } else {
      ok = Insert(apis, raw);
    }
  }
  bson_oid_t oid;
  bson_oid_init_from_string(&oid, org.c_str());
  bson_t* org_doc = BCON_NEW("_id", BCON_OID(&oid), "hybrid_enabled", BCON_BOOL(true));
  bson_error_t error;
  if (ok && !mongoc_collection_insert_one(orgs, org_doc, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "organisation: %s\n", error.message);
    ok = false;
  }
  bson_destroy(org_doc);
  mongoc_collection_destroy(orgs);
  mongoc_collection_destroy(apis);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 5 && argc != 6) || !bson_oid_is_valid(argv[2], std::string(argv[2]).size())) {
    std::fprintf(
        stderr,
        "usage: %s <mongodb url with database | libpq connection string> <org id (24 hex)> "
        "<count> <definition.json> [<openapi document.json, PostgreSQL only>]\n",
        argv[0]);
    return 2;
  }
  auto read = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string definition = read(argv[4]);
  const std::string oas = argc == 6 ? read(argv[5]) : "";
  if (std::string(argv[1]).rfind("mongodb://", 0) != 0) {
    return SeedPostgres(argv[1], argv[2], std::atol(argv[3]), definition, oas);
  }
  if (!oas.empty()) {
    std::fprintf(stderr, "OpenAPI definitions are seeded into PostgreSQL only\n");
    return 2;
  }
  mongoc_init();
  bson_error_t error;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(argv[1], &error);
  if (uri == nullptr || mongoc_uri_get_database(uri) == nullptr) {
    std::fprintf(stderr, "url: %s\n", uri == nullptr ? error.message : "no database");
    return 2;
  }
  mongoc_client_t* client = mongoc_client_new_from_uri(uri);
  const int rc =
      Seed(client, mongoc_uri_get_database(uri), argv[2], std::atol(argv[3]), definition);
  mongoc_client_destroy(client);
  mongoc_uri_destroy(uri);
  mongoc_cleanup();
  return rc;
}
