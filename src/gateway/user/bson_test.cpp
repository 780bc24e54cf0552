// The document form of policies and sessions: documents laid out as a Go
// control plane's driver stores them (built here with libbson: field order,
// lower-cased default keys, int32 for Go's int, sub-documents for embedded
// records, nil lists as empty arrays) decode into the records, and the
// records encode to the very same bytes.
#include <bson/bson.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/user/testing_full_records_test.h"

namespace norq::gateway::user {
namespace {

// Appends to one open document or array; array elements take their
// positions as keys.
class Builder {
 public:
  // The document is borrowed: whoever opened b also closes or destroys it, and it must outlive the
  // Builder.
  explicit Builder(bson_t* b, bool array = false) : b_(b), array_(array) {}

  Builder& Str(const char* k, const char* v) {
    return Put(k, [&](auto key) { BSON_APPEND_UTF8(b_, key, v); });
  }
  Builder& Dbl(const char* k, double v) {
    return Put(k, [&](auto key) { BSON_APPEND_DOUBLE(b_, key, v); });
  }
  Builder& I32(const char* k, int32_t v) {
    return Put(k, [&](auto key) { BSON_APPEND_INT32(b_, key, v); });
  }
  Builder& I64(const char* k, int64_t v) {
    return Put(k, [&](auto key) { BSON_APPEND_INT64(b_, key, v); });
  }
  Builder& Bool(const char* k, bool v) {
    return Put(k, [&](auto key) { BSON_APPEND_BOOL(b_, key, v); });
  }
  Builder& Null(const char* k) {
    return Put(k, [&](auto key) { BSON_APPEND_NULL(b_, key); });
  }
  Builder& Time(const char* k, int64_t ms) {
    return Put(k, [&](auto key) { BSON_APPEND_DATE_TIME(b_, key, ms); });
  }
  // raw must hold at least 12 bytes, the size of an object id, because libbson copies that many
  // without being told the length.
  Builder& OID(const char* k, const std::string& raw) {
    bson_oid_t oid;
    bson_oid_init_from_data(&oid, reinterpret_cast<const uint8_t*>(raw.data()));
    return Put(k, [&](auto key) { BSON_APPEND_OID(b_, key, &oid); });
  }
  // Opens a sub-document, lets fill write it through a Builder of its own, then closes it. fill
  // must write to the Builder it is given, not to the parent, which cannot take other fields while
  // the child is open.
  Builder& Doc(const char* k, const std::function<void(Builder&)>& fill) {
    return Put(k, [&](auto key) {
      bson_t child;
      BSON_APPEND_DOCUMENT_BEGIN(b_, key, &child);
      Builder c(&child);
      fill(c);
      // Completes the child inside its parent; without it the bytes would not form a valid
      // document.
      bson_append_document_end(b_, &child);
    });
  }
  Builder& Arr(const char* k, const std::function<void(Builder&)>& fill) {
    return Put(k, [&](auto key) {
      bson_t child;
      BSON_APPEND_ARRAY_BEGIN(b_, key, &child);
      // The flag makes this Builder number its elements from 0, whatever keys fill passes.
      Builder c(&child, true);
      fill(c);
      bson_append_array_end(b_, &child);
    });
  }
  // An empty list still writes the key with an empty array, which is the stored form of a nil
  // list.
  Builder& Strs(const char* k, std::initializer_list<const char*> vs) {
    return Arr(k, [&](Builder& a) {
      for (const char* v : vs) a.Str(nullptr, v);
    });
  }

 private:
  // Settles the key for all the setters, then hands it to the append step. In an array k is
  // ignored and may be null, and the third element gets the key "2"; in a document k must not be
  // null, because a string is built from it.
  template <class F>
  Builder& Put(const char* k, F&& append) {
    // Held in a local so that the characters behind c_str() last through the append.
    std::string key = array_ ? std::to_string(next_++) : std::string(k);
    append(key.c_str());
    return *this;
  }

  bson_t* b_;
  bool array_;
  // Advances in arrays only.
  int next_ = 0;
};

std::string Bytes(const std::function<void(Builder&)>& fill) {
  bson_t* b = bson_new();
  Builder root(b);
  fill(root);
  // Copied before the destroy below, since bson_get_data points into memory that b owns. The
  // length is passed along because a document contains zero bytes.
  std::string out(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
  bson_destroy(b);
  return out;
}

// Turns a document into text so that a failed comparison can be read. Bytes that are not a
// document give a marker string instead of stopping the test.
std::string ToJSON(const std::string& bytes) {
  bson_t b;
  // Reads the bytes in place without copying them, so they must stay alive while b is in use.
  if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return "<not a document>";
  }
  // The canonical form spells out the number types, so an int32 where an int64 was expected shows
  // up in the text as well.
  char* s = bson_as_canonical_extended_json(&b, nullptr);
  std::string out = s ? s : "<invalid>";
  bson_free(s);
  return out;
}

void Smoothing(Builder& s) {
  s.Bool("enabled", true)
      .I64("threshold", 500)
      .Dbl("trigger", 0.75)
      .I64("step", 100)
      .I64("delay", 30);
}

// A rate limit without smoothing has no smoothing key at all, unlike lists, which are written even
// when empty.
void RateOnly(Builder& l, double rate, double per) { l.Dbl("rate", rate).Dbl("per", per); }

void Rules(Builder& r, std::initializer_list<const char*> allowed,
           std::initializer_list<const char*> blocked) {
  r.Strs("allowed", allowed).Strs("blocked", blocked);
}

// testing::FullAccessDefinition as the driver stores it.
void FullAccess(Builder& a) {
  a.Str("apiname", "Users <v2>").Str("apiid", "api-users").Strs("versions", {"Default", "v2"});
  // The one key of this record with an underscore, from its bson tag; the others are the
  // lower-cased field names.
  a.Arr("allowed_urls", [](Builder& l) {
    l.Doc(nullptr, [](Builder& s) { s.Str("url", "/users/{id}").Strs("methods", {"GET", "PUT"}); });
    l.Doc(nullptr, [](Builder& s) { s.Str("url", "/health").Strs("methods", {}); });
  });
  a.Arr("restrictedtypes", [](Builder& l) {
    l.Doc(nullptr, [](Builder& t) { t.Str("name", "User").Strs("fields", {"password"}); });
  });
  a.Arr("allowedtypes", [](Builder& l) {
    l.Doc(nullptr, [](Builder& t) { t.Str("name", "Query").Strs("fields", {"user", "users"}); });
  });
  a.Doc("limit", [](Builder& l) {
    // The embedded rate limit is a sub-document of its own; its fields are not merged into the
    // limit around it.
    l.Doc("ratelimit", [](Builder& r) {
      RateOnly(r, 100, 60);
      r.Doc("smoothing", Smoothing);
    });
    // The widths matter, because the comparison is by bytes: the retry limit and the query depth
    // are int32, while the quota fields below are int64 even for small values.
    l.Dbl("throttleinterval", 2.5).I32("throttleretrylimit", 3).I32("maxquerydepth", 7);
    l.I64("quotamax", 10000).I64("quotarenews", 1700003600).I64("quotaremaining", 9999);
    l.I64("quotarenewalrate", 3600);
  });
  a.Arr("fieldaccessrights", [](Builder& l) {
    l.Doc(nullptr, [](Builder& f) {
      f.Str("typename", "Query").Str("fieldname", "users").Doc("limits", [](Builder& x) {
        x.I32("maxquerydepth", 2);
      });
    });
    l.Doc(nullptr, [](Builder& f) {
      f.Str("typename", "Query").Str("fieldname", "user").Doc("limits", [](Builder& x) {
        // A zero depth is stored, although the JSON form of the same record leaves it out.
        x.I32("maxquerydepth", 0);
      });
    });
  });
  a.Bool("disableintrospection", true).Str("allowancescope", "users-scope");
  a.Arr("endpoints", [](Builder& l) {
    l.Doc(nullptr, [](Builder& e) {
      e.Str("path", "/users").Arr("methods", [](Builder& ms) {
        ms.Doc(nullptr, [](Builder& m) {
          m.Str("name", "GET").Doc("limit", [](Builder& r) { RateOnly(r, 10, 1); });
        });
        ms.Doc(nullptr, [](Builder& m) {
          m.Str("name", "POST").Doc("limit", [](Builder& r) { RateOnly(r, 0, 0); });
        });
      });
    });
  });
  a.Arr("jsonrpcmethods", [](Builder& l) {
    l.Doc(nullptr, [](Builder& m) {
      m.Str("name", "tools/call").Doc("limit", [](Builder& r) { RateOnly(r, 5, 1); });
    });
    l.Doc(nullptr, [](Builder& m) {
      // Zero limits are written out in full here too.
      m.Str("name", "ping").Doc("limit", [](Builder& r) { RateOnly(r, 0, 0); });
    });
  });
  a.Doc("jsonrpcmethodsaccessrights", [](Builder& r) { Rules(r, {"tools/call"}, {"admin/*"}); });
  a.Arr("mcpprimitives", [](Builder& l) {
    l.Doc(nullptr, [](Builder& m) {
      m.Str("type", "tool").Str("name", "search").Doc("limit", [](Builder& r) {
        RateOnly(r, 1, 10);
      });
    });
    l.Doc(nullptr, [](Builder& m) {
      m.Str("type", "prompt").Str("name", "greet").Doc("limit", [](Builder& r) {
        RateOnly(r, 0, 0);
      });
    });
  });
  a.Doc("mcpaccessrights", [](Builder& m) {
    m.Doc("tools", [](Builder& r) { Rules(r, {"search"}, {}); });
    m.Doc("resources", [](Builder& r) { Rules(r, {}, {"file:///etc/*"}); });
    m.Doc("prompts", [](Builder& r) { Rules(r, {"greet"}, {"debug"}); });
  });
}

// An access definition with nothing set, as the driver writes one.
void EmptyAccess(Builder& a) {
  // Every field appears with its zero value, because this stored form does not drop empty fields.
  // Lists come out as empty arrays and nested records as full sub-documents.
  a.Str("apiname", "").Str("apiid", "").Strs("versions", {}).Arr("allowed_urls", [](Builder&) {});
  a.Arr("restrictedtypes", [](Builder&) {}).Arr("allowedtypes", [](Builder&) {});
  a.Doc("limit", [](Builder& l) {
    l.Doc("ratelimit", [](Builder& r) { RateOnly(r, 0, 0); });
    l.Dbl("throttleinterval", 0).I32("throttleretrylimit", 0).I32("maxquerydepth", 0);
    l.I64("quotamax", 0).I64("quotarenews", 0).I64("quotaremaining", 0).I64("quotarenewalrate", 0);
  });
  a.Arr("fieldaccessrights", [](Builder&) {}).Bool("disableintrospection", false);
  a.Str("allowancescope", "").Arr("endpoints", [](Builder&) {});
  a.Arr("jsonrpcmethods", [](Builder&) {});
  a.Doc("jsonrpcmethodsaccessrights", [](Builder& r) { Rules(r, {}, {}); });
  a.Arr("mcpprimitives", [](Builder&) {});
  a.Doc("mcpaccessrights", [](Builder& m) {
    // The keys follow the field order of the record, which the byte comparison depends on.
    for (const char* k : {"tools", "resources", "prompts"}) {
      m.Doc(k, [](Builder& r) { Rules(r, {}, {}); });
    }
  });
}

std::string FullPolicyDocument() {
  return Bytes([](Builder& p) {
    // Takes the id from the sample policy, so that the document and the record agree on it.
    p.OID("_id", testing::FullPolicy().MID).Str("id", "gold-tier");
    p.Str("name", "Gold & <Platinum>").Str("org_id", "org-1").Dbl("rate", 1000).Dbl("per", 1.5);
    p.I64("quota_max", -1).I64("quota_renewal_rate", 86400).Dbl("throttle_interval", 0.25);
    p.I32("throttle_retry_limit", 4).I32("max_query_depth", 9);
    // The entries of a map stand in key order, here "api-empty" before "api-users", and the byte
    // comparison holds only if the encoder writes them in that order.
    p.Doc("access_rights", [](Builder& m) {
      m.Doc("api-empty", EmptyAccess);
      m.Doc("api-users", FullAccess);
    });
    // The second flag has a lower-cased default key among neighbours with underscores, so it must
    // not be made to match them.
    p.Bool("hmac_enabled", true).Bool("enablehttpsignaturevalidation", true);
    p.Bool("active", true).Bool("is_inactive", true).Strs("tags", {"gold", "portal-app-7"});
    p.I64("key_expires_in", 2592000).Str("post_expiry_action", "delete");
    p.I64("post_expiry_grace_period", 3600);
    p.Doc("partitions", [](Builder& x) {
      x.Bool("quota", true).Bool("rate_limit", true).Bool("complexity", true);
      x.Bool("acl", true).Bool("per_api", true);
    });
    p.Str("last_updated", "1700000000");
    p.Doc("meta_data", [](Builder& m) {
      m.Doc("nested", [](Builder& n) {
        n.Arr("list", [](Builder& l) {
          // Free-form data mixes types within one list; its whole number is stored as a double,
          // not as an integer.
          l.Dbl(nullptr, 1).Str(nullptr, "two").Bool(nullptr, true).Null(nullptr);
        });
      });
      m.Str("owner", "team-a").Dbl("weight", 2.5);
    });
    p.Doc("graphql_access_rights", [](Builder& m) { m.Doc("api-graph", [](Builder&) {}); });
    p.Doc("smoothing", Smoothing);
  });
}

TEST(PolicyBSONTest, StoredDocumentDecodesAndEncodesBack) {
  const std::string doc = FullPolicyDocument();
  std::string out;
  // Encodes the sample record first, apart from the decoding below, so a failure shows which
  // direction broke.
  ASSERT_FALSE(encoding::bson::Marshal(testing::FullPolicy(), &out));
  // The text comparison comes first for a readable difference; the byte comparison after it is the
  // one that decides.
  EXPECT_EQ(ToJSON(out), ToJSON(doc));
  EXPECT_EQ(out, doc);

  Policy p;
  base::Error err = encoding::bson::Unmarshal(doc, &p);
  ASSERT_FALSE(err) << err.Message();
  // Read from the store, the policy is served as Go serves it, with one
  // difference that Go has too: the driver stored the nil lists as empty
  // arrays, and an empty endpoint list, unlike the other lists, is written
  // to gateways as [].
  std::string want = apidef::testing::ReadTestdata("policy_full.json");
  const std::string empty_right = R"("api-empty":{})";
  size_t at = want.find(empty_right);
  // Has to stop the test here, because replace with npos as its position would throw.
  ASSERT_NE(at, std::string::npos);
  // Only the right with nothing set changes: its stored empty endpoint array comes back as an
  // empty list that is not nil, which omitzero keeps, while the other empty lists fall to
  // omitempty.
  want.replace(at, empty_right.size(), R"("api-empty":{"endpoints":[]})");
  std::string json;
  ASSERT_FALSE(encoding::json::Marshal(p, &json));
  EXPECT_EQ(json, want);
}

TEST(PolicyBSONTest, MissingKeysReadAsEmpty) {
  // A policy stored by an older writer: no identity, no smoothing, no
  // access rights, and the signature flag under a key this record does not
  // use.
  const std::string doc = Bytes([](Builder& p) {
    p.Str("id", "p1").Str("org_id", "o").Bool("active", true);
    p.Bool("enable_http_signature_validation", true);
  });
  Policy p;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &p));
  EXPECT_EQ(p.ID, "p1");
  EXPECT_TRUE(p.Active);
  // A missing "_id" leaves the identity invalid, and the JSON checked below shows it as an empty
  // string instead of failing to encode.
  EXPECT_FALSE(p.MID.Valid());
  EXPECT_FALSE(p.Smoothing);
  // A missing map reads as nil, not as an empty map.
  EXPECT_TRUE(p.AccessRights.IsNil());
  std::string json;
  ASSERT_FALSE(encoding::json::Marshal(p, &json));
  EXPECT_NE(json.find(R"("_id":"")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("smoothing":null)"), std::string::npos) << json;
}

TEST(SessionBSONTest, StoredDocumentDecodesAndEncodesBack) {
  // 2023-11-14T23:13:20.5+01:00 as a UTC datetime in milliseconds.
  constexpr int64_t kCreatedMs = 1700000000500;
  const std::string doc = Bytes([&](Builder& s) {
    s.I64("lastcheck", 1700000001).Dbl("allowance", 99.5).Dbl("rate", 100).Dbl("per", 60);
    s.Dbl("throttleinterval", 1.5).I32("throttleretrylimit", 2).I32("maxquerydepth", 5);
    // The datetime is a count of milliseconds: 1700000000 seconds times 1000, plus 500 for the
    // half second.
    s.Time("datecreated", kCreatedMs).I64("expires", 1800000000).I64("quotamax", 1000);
    s.I64("quotarenews", 1700086400).I64("quotaremaining", 998).I64("quotarenewalrate", 86400);
    s.Doc("accessrights", [](Builder& m) { m.Doc("api-users", FullAccess); });
    s.Str("orgid", "org-1").Str("oauthclientid", "client-9");
    s.Doc("oauthkeys", [](Builder& m) { m.Str("key-a", "token-a"); });
    s.Str("certificate", "cert-id-1")
        .Strs("mtlsstaticcertificatebindings", {"cert-id-1", "cert-id-2"});
    s.Doc("basicauthdata",
          [](Builder& b) { b.Str("password", "$2a$10$hash").Str("hash", "bcrypt"); });
    s.Doc("jwtdata", [](Builder& j) { j.Str("secret", "s3cr3t"); });
    s.Bool("hmacenabled", true).Bool("enablehttpsignaturevalidation", true);
    s.Str("hmacsecret", "hmac-secret").Str("rsacertificateid", "rsa-1").Bool("isinactive", true);
    s.Str("applypolicyid", "gold-tier").Strs("applypolicies", {"gold-tier", "silver"});
    s.I64("dataexpires", 604800);
    // The last trigger limit is the smallest positive double, which would turn into another value
    // or zero if the number were rounded on its way through the codec.
    s.Doc("monitor", [](Builder& m) {
      m.Arr("triggerlimits", [](Builder& l) {
        l.Dbl(nullptr, 80)
            .Dbl(nullptr, 95.5)
            .Dbl(nullptr, std::numeric_limits<double>::denorm_min());
      });
    });
    s.Bool("enabledetailrecording", true).Bool("enabledetailedrecording", true);
    // The count of 3 is a double, as whole numbers in free-form data are in the policy document.
    s.Doc("metadata", [](Builder& m) { m.Dbl("count", 3).Str("tier", "gold"); });
    s.Strs("tags", {"x", "portal-app-", "portal-org-acme"}).Str("alias", "alice");
    s.Str("lastupdated", "1700000002").I64("idextractordeadline", 1700000100);
    // session_lifetime keeps its underscore among lower-cased keys, and the encoder has to produce
    // exactly that name.
    s.I64("session_lifetime", 3600).Str("postexpiryaction", "retain");
    s.I64("postexpirygraceperiod", 60);
    s.Doc("smoothing", Smoothing);
  });

  std::string out;
  ASSERT_FALSE(encoding::bson::Marshal(testing::FullSession(), &out));
  EXPECT_EQ(ToJSON(out), ToJSON(doc));
  EXPECT_EQ(out, doc);

  SessionState s;
  base::Error err = encoding::bson::Unmarshal(doc, &s);
  ASSERT_FALSE(err) << err.Message();
  // The document stores milliseconds and no +01:00 offset, so the check uses Equal on the point in
  // time.
  EXPECT_TRUE(s.DateCreated.Equal(testing::FullSession().DateCreated));
  EXPECT_EQ(s.KeyID, "");  // runtime only: never stored
  // Stops the test when the pointer is null, since the next line dereferences it.
  ASSERT_TRUE(s.Smoothing);
  EXPECT_EQ(s.Smoothing->Delay, 30);
  std::string again;
  ASSERT_FALSE(encoding::bson::Marshal(s, &again));
  // Encoding the decoded session must give the stored bytes again, so a field lost or altered
  // while reading would show here even without a check of its own.
  EXPECT_EQ(again, doc);
}

}  // namespace
}  // namespace norq::gateway::user
