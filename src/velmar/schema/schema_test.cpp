/*
 * Declares small record types and checks what parsing them yields: column names and types, tag
 * settings, default values, relationships, indexes, check constraints and hook flags. NORQ_RECORD
 * lists a type's fields with their tag text, and Parse turns that description into a Schema with
 * the help of a cache and a naming strategy. The tests then look up fields by column name and move
 * values in and out of a record with ValueOf and Set. Parsed fields are shared through the cache,
 * so MustParse uses a cache of its own unless a test passes one.
 */
#include "velmar/schema/schema.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/ascii.h"
#include "velmar/schema/index.h"
#include "velmar/schema/model.h"

namespace norq::velmar::schema {

// With no ID and no key pointing at it, this record leaves User.Country without a relation. Inside
// Visit its column takes both outer names as prefix: geo_country_iso_code.
struct GeoCountry {
  std::string ISOCode;
};
NORQ_RECORD(GeoCountry, "velmartest", (ISOCode, R"(json:"iso_code")"));

struct GeoInfo {
  GeoCountry Country;
  reflect::Map<std::string, std::string> Names;
  double Latitude = 0;
};
NORQ_RECORD(GeoInfo, "velmartest", (Country, R"(json:"country")"), (Names, R"(json:"names")"),
            (Latitude, R"(json:"latitude")"));

struct AuditInfo {
  std::string Actor;
};
NORQ_RECORD(AuditInfo, "velmartest", (Actor, R"(json:"actor")"));

// Main fixture. With both switches on it gives 13 columns, with both off 10: Geo's three columns
// drop out and ExpireAt gets its name from the naming strategy.
struct Visit {
  std::string ID;
  std::string OrgID;
  GeoInfo Geo;
  reflect::Slice<std::string> Tags;
  reflect::Bytes Payload;
  reflect::GoInt Hits = 0;
  base::Time CreatedAt;
  base::Time ExpireAt;
  std::string Internal;
  reflect::Map<std::string, reflect::Dynamic> Extra;
  // The type is qualified because the member has the same name; unqualified, the name would change
  // its meaning inside the class, which compilers may reject.
  schema::AuditInfo AuditInfo;
};
NORQ_RECORD(Visit, "velmartest", (ID, R"(velmar:"primaryKey")"), (OrgID, R"(json:"org_id")"),
            (Geo, R"(json:"geo")"), (Tags, R"(json:"tags")"), (Payload, R"(json:"payload")"),
            (Hits, R"(json:"hits,omitempty")"), (CreatedAt, R"(json:"created_at")"),
            (ExpireAt, R"(json:"expireAt")"), (Internal, R"(json:"-")"),
            (Extra, R"(json:"extra,omitempty")"), (AuditInfo, R"(json:",inline")", Embedded));

// Text that reads itself from a column in upper case, so a test sees
// whether Set went through Scan or through the text row.
struct Shout : std::string {
  // Hands out a plain std::string, not a Shout. A Shout in the result would carry this same
  // operation again, so following database values would not end after one step.
  base::Error Value(reflect::Dynamic* out) const {
    *out = reflect::Dynamic::Of(std::string(*this));
    return {};
  }
  // Stores the text upper-cased, hi as HI. A source that does not hold a std::string fails before
  // the old content is touched.
  base::Error Scan(const reflect::Dynamic& src) {
    const std::string* text = src.As<std::string>();
    if (text == nullptr) return base::New("not text");
    assign(base::ToUpperASCII(*text));
    return {};
  }
};
NORQ_NAMED(Shout, "velmartest", "Shout");

struct Heard {
  std::string ID;
  Shout Word;
  reflect::Ptr<Shout> Echo;
};
NORQ_RECORD(Heard, "velmartest", (ID, ""), (Word, ""), (Echo, ""));

struct BadDefault {
  reflect::GoInt N = 0;
};
NORQ_RECORD(BadDefault, "velmartest", (N, R"(velmar:"default:abc")"));

// No tag marks a key: the integer field ID becomes the primary key by its name and
// auto-increments. Visit's text key does not.
struct Keyed {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(Keyed, "velmartest", (ID, ""), (Name, ""));

struct Indexed {
  std::string OrgID;
  std::string A;
  std::string B;
  reflect::GoInt Age = 0;
};
// A and B share the names dim and idx_u, which makes each a composite index. In dim the priorities
// reverse the declaration order: B has 1 and A has 2, so B comes first.
NORQ_RECORD(Indexed, "velmartest", (OrgID, R"(velmar:"index")"),
            (A, R"(velmar:"index:dim,priority:2;uniqueIndex:idx_u")"),
            (B, R"(velmar:"index:dim,priority:1;uniqueIndex:idx_u;check:chk1,b <> ''")"),
            (Age, R"(velmar:"check:age_positive,age > 0")"));

// The faulty field must come before the record field: the test needs an error already set when the
// later field is examined for a relationship.
struct BadThenRecord {
  reflect::GoInt N = 0;
  Keyed Other;
};
NORQ_RECORD(BadThenRecord, "velmartest", (N, R"(velmar:"default:abc")"), (Other, ""));

struct Company {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(Company, "velmartest", (ID, ""), (Name, ""));

struct Profile {
  reflect::GoInt ID = 0;
  reflect::GoInt UserID = 0;
};
NORQ_RECORD(Profile, "velmartest", (ID, ""), (UserID, ""));

struct User {
  reflect::GoInt ID = 0;
  reflect::GoInt CompanyID = 0;
  schema::Company Company;
  schema::Profile Profile;
  GeoCountry Country;
};
NORQ_RECORD(User, "velmartest", (ID, ""), (CompanyID, ""), (Company, ""), (Profile, ""),
            (Country, ""));

// Setting values read with Go's Unicode rules: the dotless i upper-cases
// to I, and a no-break space is white space.
struct Stamped {
  reflect::GoInt ID = 0;
  int64_t Made = 0;
  std::string State;
};
NORQ_RECORD(Stamped, "velmartest", (ID, ""), (Made, "velmar:\"autoCreateTime:m\u0131ll\u0131\""),
            (State, "velmar:\"default:\u00a0open\u00a0\""));

struct Hooked {
  std::string Name;
  // Takes a DB and returns an Error, the form that sets the BeforeCreate flag. AfterFind below
  // does neither, so its flag stays false although the name fits.
  base::Error BeforeCreate(velmar::DB&) { return base::Error(); }
  void AfterFind() {}
};
NORQ_RECORD(Hooked, "velmartest", (Name, ""));

namespace {

std::shared_ptr<const Namer> Default() { return std::make_shared<NamingStrategy>(); }

// Passes one value for both switches, flattening and JSON names. Without a cache argument each
// call has a private one, so a test may change the fields it gets without affecting another. A
// failure is recorded with EXPECT, as ASSERT cannot be used in a function that returns a value.
std::shared_ptr<Schema> MustParse(const reflect::TypeInfo& t, bool on,
                                  CacheStore* cache = nullptr) {
  CacheStore local;
  std::shared_ptr<Schema> s;
  base::Error err = Parse(&t, cache ? *cache : local, Default(), on, on, &s);
  EXPECT_FALSE(err) << err.Message();
  return s;
}

TEST(Naming, ColumnAndTableNames) {
  NamingStrategy ns;
  // Known initialisms are split off as words: APIID gives api and id, JSONRPCMethod gives json,
  // rpc and method. In HTTPS the http is taken out and the s is left as a word of its own.
  struct Case {
    const char* in;
    const char* column;
  } cases[] = {
      {"CreatedAt", "created_at"},
      {"OrgID", "org_id"},
      {"APIID", "api_id"},
      {"APIKey", "api_key"},
      {"IPAddress", "ip_address"},
      {"ISOCode", "iso_code"},
      {"GeoNameID", "geo_name_id"},
      {"OAuthID", "o_auth_id"},
      {"JSONRPCMethod", "json_rpc_method"},
      {"HTTPS", "http_s"},
      {"Code1x", "code1x"},
      {"A", "a"},
      {"ID", "id"},
      {"UserID", "user_id"},
      {"api_key", "api_key"},
      {"UIDs", "uids"},
  };
  for (const auto& c : cases) EXPECT_EQ(ns.ColumnName("t", c.in), c.column) << c.in;

  EXPECT_EQ(ns.TableName("Visit"), "visits");
  EXPECT_EQ(ns.TableName("Policy"), "policies");
  EXPECT_EQ(ns.TableName("Box"), "boxes");
  EXPECT_EQ(ns.TableName(""), "");
  EXPECT_EQ(ns.SchemaName("api_keys"), "APIKey");
  EXPECT_EQ(ns.SchemaName("user_ids"), "UserID");
  EXPECT_EQ(ns.SchemaName("tls_configs"), "TLSConfig");

  NamingStrategy prefixed;
  prefixed.TablePrefix = "p_";
  EXPECT_EQ(prefixed.TableName("Visit"), "p_visits");
  EXPECT_EQ(prefixed.JoinTableName("user_language"), "p_user_language");
  NamingStrategy raw;
  raw.NoLowerCase = true;
  EXPECT_EQ(raw.ColumnName("t", "OrgID"), "OrgID");
}

TEST(Naming, ConstraintNamesAndShortening) {
  NamingStrategy ns;
  EXPECT_EQ(ns.IndexName("vorl_analytics", "APIID"), "idx_vorl_analytics_api_id");
  EXPECT_EQ(ns.CheckerName("t", "AgeX"), "chk_t_AgeX");
  // 64 code points stay whole; multi-byte characters count once.
  std::string table(64 - 8 - 4, 'x');
  EXPECT_EQ(ns.IndexName(table, "abc"), "idx_" + table + "_abc");
  std::string wide = "é" + std::string(64 - 8 - 5, 'x');
  EXPECT_EQ(ns.CheckerName(wide, "abc"), "chk_" + wide + "_abc");
  // 65 or more: 56 bytes of the unseparated name and 8 hex digits of the
  // SHA-1 of the joined one; dots are kept in the head.
  std::string longer = "s.tab" + std::string(60, 'y');
  // Joined, the name has 4 + 65 + 4 = 73 characters, over the limit of 64.
  std::string got = ns.IndexName(longer, "col");
  ASSERT_EQ(got.size(), 64u);
  // The head holds idx and the first 53 bytes of the table, so col is cut off and only the hash
  // tells columns apart.
  EXPECT_EQ(got.substr(0, 56), ("idx" + longer + "col").substr(0, 56));
  EXPECT_EQ(got.substr(56), "d321086a") << got;
}

TEST(TagSettings, ParseForms) {
  auto s = ParseTagSetting("column:org_id;index:idx_org_id;uniqueIndex:idx_org_client_idp_id", ";");
  EXPECT_EQ(s["COLUMN"], "org_id");
  EXPECT_EQ(s["UNIQUEINDEX"], "idx_org_client_idp_id");
  s = ParseTagSetting("primaryKey;column:_id", ";");
  // A setting without a value holds its own key, so a check for a non-empty value works for flags
  // as well.
  EXPECT_EQ(s["PRIMARYKEY"], "PRIMARYKEY");
  EXPECT_EQ(ParseTagSetting("-:all", ";")["-"], "all");
  // The first colon separates key and value; the rest, priority:4 included, stays in the value for
  // the index parser.
  EXPECT_EQ(ParseTagSetting("index:dimension, priority:4", ";")["INDEX"], "dimension, priority:4");
  EXPECT_EQ(ParseTagSetting(R"(default:a\;b;size:3)", ";")["DEFAULT"], "a;b");
  EXPECT_EQ(toColumns(" a , b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(toColumns("").empty());
  EXPECT_EQ(removeSettingFromTag(R"(velmar:"column:x;index:i;size:3")", {"column", "index"}),
            R"(velmar:"size:3")");
}

TEST(Parse, WorkedExampleWithBothSwitches) {
  auto s = MustParse(reflect::TypeOf<Visit>(), true);
  EXPECT_EQ(s->Table, "visits");
  struct Col {
    const char* name;
    const char* type;
  } want[] = {
      {"id", "string"},          {"org_id", "string"},      {"geo_country_iso_code", "string"},
      {"geo_names", "raw_json"}, {"geo_latitude", "float"}, {"tags", "raw_json"},
      {"payload", "bytes"},      {"hits", "int"},           {"created_at", "time"},
      {"expireAt", "time"},      {"internal", "string"},    {"extra", "raw_json"},
      {"actor", "string"}};
  ASSERT_EQ(s->DBNames.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    EXPECT_EQ(s->DBNames[i], want[i].name);
    EXPECT_EQ(s->FieldsByDBName[want[i].name]->DataType, want[i].type) << want[i].name;
  }
  Field* iso = s->FieldsByDBName["geo_country_iso_code"];
  // BindNames keeps the member path that the column name no longer shows: geo_country_iso_code
  // alone could be split in other ways.
  EXPECT_EQ(iso->BindNames, (std::vector<std::string>{"Geo", "Country", "ISOCode"}));
  EXPECT_EQ(s->FieldsByDBName["created_at"]->AutoCreateTime, UnixSecond);
  EXPECT_EQ(s->FieldsByDBName["hits"]->Size, 64);
  EXPECT_EQ(s->PrioritizedPrimaryField, s->FieldsByDBName["id"]);
  EXPECT_FALSE(s->PrioritizedPrimaryField->AutoIncrement);

  auto off = MustParse(reflect::TypeOf<Visit>(), false);
  // Geo gives no column at all now, while actor stays: the Embedded mark, not the switch, brings
  // in AuditInfo's fields.
  EXPECT_EQ(off->DBNames,
            (std::vector<std::string>{"id", "org_id", "tags", "payload", "hits", "created_at",
                                      "expire_at", "internal", "extra", "actor"}));
}

TEST(Parse, SettingValuesFollowUnicodeCaseAndSpace) {
  auto s = MustParse(reflect::TypeOf<Stamped>(), true);
  EXPECT_EQ(s->FieldsByDBName["made"]->AutoCreateTime, UnixMillisecond);
  EXPECT_EQ(s->FieldsByDBName["state"]->DefaultValue, "open");
}

TEST(Parse, ValuesOfRawJSONColumnsAndEmbeddedFields) {
  auto s = MustParse(reflect::TypeOf<Visit>(), true);
  Visit v;
  // ValueOf returns the column value and whether the field is zero. For a JSON column an empty
  // list is still the text [], so the flag is false; an integer 0, as for hits below, gives true.
  auto [tags, tags_zero] = s->FieldsByDBName["tags"]->ValueOf(&v);
  // Text, not bytes: PostgreSQL would type bytes as bytea.
  ASSERT_NE(tags.As<std::string>(), nullptr);
  EXPECT_EQ(*tags.As<std::string>(), "[]");
  EXPECT_FALSE(tags_zero);
  EXPECT_EQ(*s->FieldsByDBName["extra"]->ValueOf(&v).first.As<std::string>(), "{}");
  v.Tags.push_back("a<b");
  // The < is escaped as Go's JSON encoder does by default, so the stored text matches what Go
  // would write.
  EXPECT_EQ(*s->FieldsByDBName["tags"]->ValueOf(&v).first.As<std::string>(), R"(["a\u003cb"])");
  EXPECT_TRUE(s->FieldsByDBName["hits"]->ValueOf(&v).second);

  // Lists and maps that were never set are [] and {} at every depth.
  v.Extra["geo"] = reflect::Dynamic::Of(GeoInfo{});
  v.Extra["list"] = reflect::Dynamic::Of(reflect::Slice<std::string>{});
  EXPECT_EQ(*s->FieldsByDBName["extra"]->ValueOf(&v).first.As<std::string>(),
            R"({"geo":{"country":{"iso_code":""},"names":{},"latitude":0},"list":[]})");
  v.Extra.erase("geo");
  v.Extra.erase("list");

  // A value the JSON codec cannot encode gives nil bytes, and the failure
  // is reported so that callers need not write it as NULL.
  v.Extra["x"] = reflect::Dynamic::Of(std::nan(""));
  base::Error err;
  // The error goes out through the optional second argument; calls without it, as above, see only
  // the value.
  clause::Value bad = s->FieldsByDBName["extra"]->ValueOf(&v, &err).first;
  EXPECT_TRUE(err);
  ASSERT_NE(bad.As<reflect::Bytes>(), nullptr);
  EXPECT_TRUE(bad.As<reflect::Bytes>()->IsNil());

  Field* iso = s->FieldsByDBName["geo_country_iso_code"];
  ASSERT_FALSE(iso->Set(&v, clause::Value("SE")));
  EXPECT_EQ(v.Geo.Country.ISOCode, "SE");
  Field* names = s->FieldsByDBName["geo_names"];
  ASSERT_FALSE(names->Set(&v, clause::Value(reflect::Bytes(R"({"en":"Sweden"})"))));
  EXPECT_EQ(v.Geo.Names["en"], "Sweden");
  // The text form ValueOf gives sets the field too.
  Visit copy;
  ASSERT_FALSE(names->Set(&copy, names->ValueOf(&v).first));
  EXPECT_EQ(copy.Geo.Names, v.Geo.Names);
  EXPECT_EQ(names->Set(&v, clause::Value(7)).Message(), "wrong type");
}

// A time behind a reference, and an empty interface in a JSON column.
struct Stamped {
  // Inside the unnamed namespace this Stamped hides the one declared above from here on, so the
  // next test parses this type, while the earlier test still means the other.
  std::string ID;
  reflect::Ptr<base::Time> SeenAt;
  reflect::Dynamic Extractor;
};
NORQ_RECORD(Stamped, "velmartest", (ID, ""), (SeenAt, ""), (Extractor, ""));

TEST(Parse, FieldSetTimeReferencesAndEmptyInterfaces) {
  auto s = MustParse(reflect::TypeOf<Stamped>(), true);
  Field* seen = s->FieldsByDBName["seen_at"];
  // A whole second, since the layout used below writes no fraction and would drop one.
  const base::Time at = base::Time::Unix(1700000000, 0);
  for (const clause::Value& in :
       {clause::Value(reflect::Dynamic::Of(at)),
        clause::Value(reflect::Dynamic::Of(reflect::Ptr<base::Time>::Make(at))),
        clause::Value(at.Format("2006-01-02T15:04:05Z07:00"))}) {
    Stamped v;
    ASSERT_FALSE(seen->Set(&v, in));
    ASSERT_TRUE(v.SeenAt);
    EXPECT_TRUE(v.SeenAt->Equal(at));
  }
  Stamped v;
  v.SeenAt = reflect::Ptr<base::Time>::Make(at);
  ASSERT_FALSE(seen->Set(&v, clause::Value(reflect::Dynamic::Of(reflect::Ptr<base::Time>()))));
  EXPECT_FALSE(v.SeenAt);
  EXPECT_TRUE(seen->Set(&v, clause::Value(7)));
  // Empty text never fills an absent reference.
  ASSERT_FALSE(seen->Set(&v, clause::Value(std::string())));
  EXPECT_FALSE(v.SeenAt);

  // An empty interface is written as empty text, which is no JSON: the
  // setter fails to decode it (row scanning reads it as NULL instead).
  Field* extractor = s->FieldsByDBName["extractor"];
  clause::Value stored = extractor->ValueOf(&v).first;
  ASSERT_NE(stored.As<std::string>(), nullptr);
  EXPECT_EQ(*stored.As<std::string>(), "");
  v.Extractor = reflect::Dynamic::Of(std::string("x"));
  EXPECT_EQ(extractor->Set(&v, stored).Message(), "unexpected end of JSON input");
  EXPECT_EQ(extractor->Set(&v, clause::Value(reflect::Bytes(""))).Message(),
            "unexpected end of JSON input");
  ASSERT_FALSE(extractor->Set(&v, clause::Value(R"({"a":1})")));
  EXPECT_FALSE(v.Extractor.IsNil());
}

// A record that names its own column form stays one column when records
// are flattened.
struct Document {
  std::string VelmarDataType() const { return "raw_json"; }
};
NORQ_RECORD(Document, "velmartest");

struct Filed {
  std::string ID;
  reflect::Ptr<Document> Doc;
};
NORQ_RECORD(Filed, "velmartest", (ID, ""), (Doc, ""));

TEST(Parse, RecordsWithTheirOwnColumnFormAreNotFlattened) {
  auto s = MustParse(reflect::TypeOf<Filed>(), true);
  // Checked first, as the lookup below would insert a null entry for a missing name and then read
  // through it.
  ASSERT_TRUE(s->FieldsByDBName.count("doc"));
  EXPECT_EQ(s->FieldsByDBName["doc"]->DataType, RawJSON);
}

TEST(Parse, FieldSetConversions) {
  auto s = MustParse(reflect::TypeOf<Visit>(), true);
  Visit v;
  Field* hits = s->FieldsByDBName["hits"];
  // Text is read with its base prefix: 0x10 is 16.
  EXPECT_FALSE(hits->Set(&v, clause::Value("0x10")));
  EXPECT_EQ(v.Hits, 16);
  EXPECT_TRUE(hits->Set(&v, clause::Value("nope")));
  Field* internal = s->FieldsByDBName["internal"];
  // Changes the parsed field itself; the cache was private to the MustParse call, so no other test
  // sees precision 2.
  internal->Precision = 2;
  EXPECT_FALSE(internal->Set(&v, clause::Value(3.14159)));
  EXPECT_EQ(v.Internal, "3.14");
}

TEST(Parse, FieldSetThroughScan) {
  auto s = MustParse(reflect::TypeOf<Heard>(), true);
  Heard h;
  Field* word = s->FieldsByDBName["word"];
  ASSERT_FALSE(word->Set(&h, clause::Value("hi")));
  EXPECT_EQ(h.Word, "HI");
  EXPECT_EQ(word->Set(&h, clause::Value(7)).Message(), "not text");

  // A reference field is allocated before its target scans.
  Field* echo = s->FieldsByDBName["echo"];
  ASSERT_FALSE(echo->Set(&h, clause::Value("there")));
  ASSERT_FALSE(h.Echo.IsNil());
  EXPECT_EQ(*h.Echo, "THERE");
  // A reference value scans its target; an absent one clears the field.
  ASSERT_FALSE(
      word->Set(&h, clause::Value(reflect::Dynamic::Of(reflect::Ptr<std::string>::Make("x")))));
  EXPECT_EQ(h.Word, "X");
  ASSERT_FALSE(echo->Set(&h, clause::Value(reflect::Dynamic::Of(reflect::Ptr<std::string>()))));
  EXPECT_TRUE(h.Echo.IsNil());
}

TEST(Parse, FailuresAndKeys) {
  CacheStore cache;
  std::shared_ptr<Schema> s;
  base::Error err = Parse(nullptr, cache, Default(), false, false, &s);
  EXPECT_EQ(err.Message(), "unsupported data type: <nil>");
  EXPECT_TRUE(base::Is(err, ErrUnsupportedDataType));

  err = Parse(&reflect::TypeOf<BadDefault>(), cache, Default(), false, false, &s);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("failed to parse abc as default value for int"), std::string::npos);
  // Not cached: a second parse fails again.
  EXPECT_TRUE(Parse(&reflect::TypeOf<BadDefault>(), cache, Default(), false, false, &s));

  // Parse looks through the list and the reference to Keyed itself.
  auto k = MustParse(reflect::TypeOf<reflect::Slice<reflect::Ptr<Keyed>>>(), false);
  ASSERT_NE(k->PrioritizedPrimaryField, nullptr);
  EXPECT_EQ(k->PrioritizedPrimaryField->DBName, "id");
  EXPECT_TRUE(k->PrioritizedPrimaryField->AutoIncrement);
  // The key counts as a field the database fills in, because it auto-increments.
  EXPECT_EQ(k->FieldsWithDefaultDBValue.size(), 1u);
}

TEST(Parse, FieldFailureSurvivesALaterRelationshipGuess) {
  CacheStore cache;
  std::shared_ptr<Schema> s;
  // N fails first, then Other, a record with an ID but no key linking it, is tried as a
  // relationship. That try must not clear or replace the first error.
  base::Error err = Parse(&reflect::TypeOf<BadThenRecord>(), cache, Default(), false, false, &s);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("default value for int"), std::string::npos);
}

TEST(Relationships, BelongsToHasOneAndUnrelated) {
  CacheStore cache;
  auto s = MustParse(reflect::TypeOf<User>(), false, &cache);
  auto company = s->Relationships.Relations["Company"];
  ASSERT_TRUE(company);
  EXPECT_EQ(company->Type, BelongsTo);
  ASSERT_EQ(company->References.size(), 1u);
  EXPECT_EQ(company->References[0]->PrimaryKey->Schema->Name, "Company");
  EXPECT_EQ(company->References[0]->ForeignKey->Name, "CompanyID");
  // The key referred to is Company.ID, not User's own, which is what tells belongs-to from
  // has-one: for Profile below it is User.ID.
  EXPECT_FALSE(company->References[0]->OwnPrimaryKey);

  auto profile = s->Relationships.Relations["Profile"];
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->Type, HasOne);
  EXPECT_TRUE(profile->References[0]->OwnPrimaryKey);
  EXPECT_EQ(profile->References[0]->ForeignKey->Name, "UserID");
  // The parse also writes to the other side: Profile's schema gets an entry named after the owning
  // type and its field.
  EXPECT_TRUE(profile->FieldSchema->Relationships.Relations.count("_User_Profile"));

  // No key on either side: a plain field without column or relation.
  EXPECT_FALSE(s->Relationships.Relations.count("Country"));
  ASSERT_TRUE(s->FieldsByName.count("Country"));
  EXPECT_TRUE(s->FieldsByName["Country"]->DBName.empty());
}

TEST(Parse, HooksAreFlaggedOrReported) {
  // Registered before the parse, since the hooks are C++ methods, which NORQ_RECORD does not list.
  RegisterModel<Hooked>();
  auto s = MustParse(reflect::TypeOf<Hooked>(), false);
  EXPECT_TRUE(s->BeforeCreate);
  EXPECT_FALSE(s->AfterFind);
  EXPECT_FALSE(s->AfterCreate);
}

TEST(Indexes, ParseIndexesAndChecks) {
  auto s = MustParse(reflect::TypeOf<Indexed>(), false);
  auto idx = ParseIndexes(*s);
  // Five index settings make three indexes, as dim and idx_u each collect two fields.
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(idx["idx_indexeds_org_id"].Fields.size(), 1u);
  EXPECT_EQ(idx["idx_indexeds_org_id"].Fields[0].priority, 10);
  ASSERT_EQ(idx["dim"].Fields.size(), 2u);
  EXPECT_EQ(idx["dim"].Fields[0].Field->Name, "B");
  EXPECT_EQ(idx["idx_u"].Class, "UNIQUE");
  EXPECT_EQ(idx["idx_u"].Fields[0].Field->Name, "A");
  EXPECT_TRUE(LookIndex(s.get(), "OrgID"));
  EXPECT_FALSE(LookIndex(s.get(), "org_id"));
  EXPECT_FALSE(LookIndex(nullptr, "dim"));

  auto checks = ParseCheckConstraints(*s);
  EXPECT_EQ(checks["age_positive"].Constraint, "age > 0");
  EXPECT_EQ(checks["chk_indexeds_b"].Constraint, "chk1,b <> ''");
}

TEST(Cache, ConcurrentFirstParsesShareOneSchema) {
  // A fresh cache each round, because only the first parse of a type races to fill it.
  for (int round = 0; round < 20; round++) {
    CacheStore cache;
    std::vector<std::shared_ptr<Schema>> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); i++) {
      threads.emplace_back([&, i] {
        std::shared_ptr<Schema> s;
        EXPECT_FALSE(Parse(&reflect::TypeOf<Visit>(), cache, Default(), true, true, &s));
        // Each thread writes its own element of a vector sized beforehand, so no lock is needed;
        // the joins come before the reading.
        got[i] = s;
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& s : got) {
      ASSERT_EQ(s, got[0]);
      EXPECT_EQ(s->DBNames.size(), 13u);
    }
  }
}

}  // namespace
}  // namespace norq::velmar::schema
