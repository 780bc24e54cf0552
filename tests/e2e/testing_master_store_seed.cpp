/*
 * Puts two stores behind one interface: MongoSeed turns each call into a JSON document for
 * ControlPlaneSeed, and PostgresSeed turns it into an SQL INSERT run in its own schema. Both build
 * their text by joining strings, with JSONList shared between them and Lit quoting values for SQL.
 * The Mongo form borrows its ControlPlaneSeed, while the PostgreSQL form owns its schema and must
 * create its tables through Make before any row is written; the factories at the end see to that.
 */
#include "testing_master_store_seed.h"

#include "testing_postgres_schema.h"

namespace norq::e2e {

// Only looks at whether the variable is set and does not try to connect. *missing is written only
// when the result is false, for example "NORQ_TEST_PG_HOST is not set".
bool MasterStoreAvailable(bool postgres, std::string* missing) {
  const char* name = postgres ? "NORQ_TEST_PG_HOST" : "NORQ_TEST_MONGO_URL";
  if (!Env(name).empty()) return true;
  *missing = std::string(name) + " is not set";
  return false;
}

namespace {

// A JSON array of texts, or of object identifiers in extended JSON.
std::string JSONList(const std::vector<std::string>& items, bool oids) {
  // The items "a" and "b" give ["a","b"], or [{"$oid":"a"},{"$oid":"b"}] with oids set; no items
  // give []. Items are copied as they are, so they must already be valid inside a JSON string.
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += oids ? R"({"$oid":")" + items[i] + R"("})" : "\"" + items[i] + "\"";
  }
  return out + "]";
}

class MongoSeed : public MasterStoreSeed {
 public:
  explicit MongoSeed(ControlPlaneSeed* seed) : seed_(seed) {}

  bool Organisation(const std::string& id, bool hybrid) override {
    return seed_->Insert(
        "vorl_organisations",
        R"({"_id":{"$oid":")" + id + R"("},"hybrid_enabled":)" + (hybrid ? "true" : "false") + "}");
  }
  bool API(const SeededAPI& api) override {
    // The document is left open here so that optional members can be appended, each bringing its
    // own leading comma; the closing brace is added at the insert. The oas_doc and old_oas texts
    // go in unquoted, as nested JSON, and only oas_doc sets is_oas.
    std::string doc = R"({"api_id":")" + api.api_id + R"(","org_id":")" + api.org +
                      R"(","name":")" + api.name + R"(","active":true)";
    if (!api.tags.empty()) doc += R"(,"tags":)" + JSONList(api.tags, false);
    if (!api.user_owners.empty()) doc += R"(,"user_owners":)" + JSONList(api.user_owners, true);
    if (!api.user_group_owners.empty()) {
      doc += R"(,"user_group_owners":)" + JSONList(api.user_group_owners, true);
    }
    if (!api.oas_doc.empty()) doc += R"(,"is_oas":true,"oas_doc":)" + api.oas_doc;
    if (!api.old_oas.empty()) doc += R"(,"oas":)" + api.old_oas;
    return seed_->Insert("vorl_apis", doc + "}");
  }
  bool Policy(const std::string& mid, const std::string& id, const std::string& name,
              const std::string& org) override {
    // mid becomes the document's _id as a real object identifier, while id is stored as a plain
    // text member beside it.
    return seed_->Insert("vorl_policies", R"({"_id":{"$oid":")" + mid + R"("},"id":")" + id +
                                              R"(","name":")" + name + R"(","org_id":")" + org +
                                              R"(","active":true})");
  }
  bool ClientIdP(const std::string& idp_id, const std::string& org, const std::string& name,
                 const std::string& api_mappings) override {
    // api_mappings goes in without quotes, so it must be a complete JSON value; an empty text
    // would make the document unparsable and the insert fail.
    return seed_->Insert("vorl_client_idps", R"({"client_idp_id":")" + idp_id + R"(","org_id":")" +
                                                 org + R"(","name":")" + name +
                                                 R"(","api_mappings":)" + api_mappings + "}");
  }
  std::string AnalyticsSection() const override {
    return R"({"type": "mongo", "connection_string": ")" + seed_->ConnectionString() + R"("})";
  }

 private:
  ControlPlaneSeed* seed_;
};

// A text as an SQL literal.
std::string Lit(const std::string& s) {
  // A single quote is doubled, as SQL requires, so it's becomes 'it''s'; all other characters are
  // copied unchanged.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The tables as the control plane keeps them, holding only the columns it
// writes here; the service's migration adds the API table's other columns.
constexpr const char* kTables[] = {
    "CREATE TABLE vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean)",
    "CREATE TABLE vorl_apis (_id varchar(24) PRIMARY KEY, api_id text, org_id text, name text, "
    "active boolean, tags jsonb, user_owners jsonb, user_group_owners jsonb, is_oas boolean, "
    "oas_doc jsonb, oas jsonb)",
    "CREATE TABLE vorl_policies (_id varchar(24) PRIMARY KEY, id text, name text, org_id text, "
    "active boolean)",
    "CREATE TABLE vorl_client_idps (_id varchar(24) PRIMARY KEY, client_idp_id text, org_id "
    "text, name text, api_mappings jsonb)",
};

class PostgresSeed : public MasterStoreSeed {
 public:
  explicit PostgresSeed(const std::string& tag) : schema_(tag) {}

  // Kept apart from the constructor so that failure can be reported. It stops at the first table
  // that cannot be created, and the seed is usable only after it has returned true.
  bool Make() {
    if (!schema_.Made()) return false;
    for (const char* table : kTables) {
      if (!schema_.Run(table)) return false;
    }
    return true;
  }

  bool Organisation(const std::string& id, bool hybrid) override {
    // The INSERT statements name no columns, so their values must follow the column order in
    // kTables. Columns added to a table later come after these and take their defaults, which
    // keeps the shorter value lists valid.
    return schema_.Run("INSERT INTO vorl_organisations VALUES (" + Lit(id) + ", " +
                       (hybrid ? "true" : "false") + ")");
  }
  bool API(const SeededAPI& api) override {
    // An empty list becomes NULL, the counterpart of a member left out of the Mongo document.
    // Owners are written as plain texts here, not in the $oid form: the single owner "a" gives
    // '["a"]'.
    auto list = [](const std::vector<std::string>& items) {
      return items.empty() ? std::string("NULL") : Lit(JSONList(items, false));
    };
    auto json = [](const std::string& text) {
      return text.empty() ? std::string("NULL") : Lit(text);
    };
    return schema_.Run("INSERT INTO vorl_apis VALUES (" + Lit(NextID()) + ", " + Lit(api.api_id) +
                       ", " + Lit(api.org) + ", " + Lit(api.name) + ", true, " + list(api.tags) +
                       ", " + list(api.user_owners) + ", " + list(api.user_group_owners) + ", " +
                       (api.oas_doc.empty() ? "false" : "true") + ", " + json(api.oas_doc) + ", " +
                       json(api.old_oas) + ")");
  }
  bool Policy(const std::string& mid, const std::string& id, const std::string& name,
              const std::string& org) override {
    return schema_.Run("INSERT INTO vorl_policies VALUES (" + Lit(mid) + ", " + Lit(id) + ", " +
                       Lit(name) + ", " + Lit(org) + ", true)");
  }
  bool ClientIdP(const std::string& idp_id, const std::string& org, const std::string& name,
                 const std::string& api_mappings) override {
    // The caller supplies no row identifier for a provider, so NextID makes one; idp_id goes into
    // its own column.
    return schema_.Run("INSERT INTO vorl_client_idps VALUES (" + Lit(NextID()) + ", " +
                       Lit(idp_id) + ", " + Lit(org) + ", " + Lit(name) + ", " + Lit(api_mappings) +
                       ")");
  }
  std::string AnalyticsSection() const override {
    return R"({"type": "postgres", "connection_string": ")" + schema_.ScopedDSN() + R"("})";
  }

 private:
  // Row identifiers unique to the process, in the object-identifier form.
  std::string NextID() { return ProcessObjectID("5e2d", ++rows_); }

  PostgresSchema schema_;
  // Raised before use, so the first row gets 1. API and ClientIdP draw on the same counter, so
  // their rows never share a number within one seed.
  int rows_ = 0;
};

}  // namespace

std::unique_ptr<MasterStoreSeed> NewMongoSeed(ControlPlaneSeed* seed) {
  return std::make_unique<MongoSeed>(seed);
}

std::unique_ptr<MasterStoreSeed> NewPostgresSeed(const std::string& tag) {
  auto seed = std::make_unique<PostgresSeed>(tag);
  // A seed whose schema or tables could not be made is destroyed here, so callers get either a
  // ready seed or null and must check for it.
  if (!seed->Make()) return nullptr;
  return seed;
}

std::unique_ptr<MasterStoreSeed> NewMasterStoreSeed(bool postgres, ControlPlaneSeed* seed,
                                                    const std::string& tag) {
  // Each store uses only one of the two arguments: seed is not touched for PostgreSQL and tag is
  // not used for MongoDB. Only the PostgreSQL branch can return null.
  return postgres ? NewPostgresSeed(tag) : NewMongoSeed(seed);
}

}  // namespace norq::e2e
