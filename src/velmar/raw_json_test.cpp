// JSON columns against the test servers: a record with a list, a map and
// an any-value field created through the ORM into text, json and jsonb
// columns (MariaDB: text and json), the stored text compared with plain
// SQL, and the record read back. The stored text must be the JSON itself,
// as the control plane's Go drivers write it, never an escaped byte form.
// Each run uses tables of its own (ormfix_*, suffixed with the process id).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "testing_velmar_step_models.h"
#include "velmar/schema/model.h"

namespace norq::velmar {

struct OrmfixDoc {
  reflect::GoInt ID = 0;
  reflect::Slice<std::string> Tags;
  reflect::Map<std::string, reflect::GoInt> Limits;
  reflect::Dynamic Meta;
  reflect::Bytes Payload;
};
NORQ_RECORD(OrmfixDoc, "velmartest", (ID, R"(velmar:"primaryKey;autoIncrement:false")"), (Tags, ""),
            (Limits, ""), (Meta, ""), (Payload, ""));

// The JSON columns as plain SQL reads them back.
struct OrmfixStored {
  std::string Tags;
  std::string Limits;
  std::string Meta;
  reflect::Bytes Payload;
};
NORQ_RECORD(OrmfixStored, "velmartest", (Tags, ""), (Limits, ""), (Meta, ""), (Payload, ""));

// A record whose JSON column may hold a value JSON cannot encode (NaN).
struct OrmfixScores {
  reflect::GoInt ID = 0;
  std::string Name;
  reflect::Map<std::string, double> Scores;
};
NORQ_RECORD(OrmfixScores, "velmartest", (ID, R"(velmar:"primaryKey;autoIncrement:false")"),
            (Name, ""), (Scores, ""));

namespace {

using steps::testing::RefOf;

struct Stored {
  std::string tags, limits, meta;
};

struct ColumnCase {
  std::string dialect;
  std::string type;
  Stored full;    // a record with every JSON field present
  Stored absent;  // the same with the list and the map absent
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.dialect << " " << c.type; }

// Text and json keep the text as sent; jsonb keeps its own normal form.
const ColumnCase kCases[] = {
    {"postgres",
     "text",
     {R"(["a\u003cb","c"])", R"({"a":2,"z":1})", R"({"k":"x\u0026y"})"},
     {"[]", "{}", "7"}},
    {"postgres",
     "json",
     {R"(["a\u003cb","c"])", R"({"a":2,"z":1})", R"({"k":"x\u0026y"})"},
     {"[]", "{}", "7"}},
    {"postgres",
     "jsonb",
     {R"(["a<b", "c"])", R"({"a": 2, "z": 1})", R"({"k": "x&y"})"},
     {"[]", "{}", "7"}},
    {"mysql",
     "text",
     {R"(["a\u003cb","c"])", R"({"a":2,"z":1})", R"({"k":"x\u0026y"})"},
     {"[]", "{}", "7"}},
    {"mysql",
     "json",
     {R"(["a\u003cb","c"])", R"({"a":2,"z":1})", R"({"k":"x\u0026y"})"},
     {"[]", "{}", "7"}},
};

const std::string kBinary("\0\xff\\x'", 5);

class RawJSONColumns : public ::testing::TestWithParam<ColumnCase> {
 protected:
  void SetUp() override {
    schema::RegisterModel<OrmfixDoc>();
    schema::RegisterModel<OrmfixStored>();
    const ColumnCase& c = GetParam();
    db_ = steps::testing::ServerDB(c.dialect);
    if (!db_) {
      if (steps::testing::ServicesRequired()) FAIL() << "the " << c.dialect << " server is not set";
      GTEST_SKIP() << "the " << c.dialect << " test server is not set";
    }
    table_ = "ormfix_docs_" + c.type + "_" + std::to_string(::getpid());
    std::string bytes = c.dialect == "mysql" ? "blob" : "bytea";
    Exec("DROP TABLE IF EXISTS " + table_);
    Exec("CREATE TABLE " + table_ + " (id bigint PRIMARY KEY, tags " + c.type + ", limits " +
         c.type + ", meta " + c.type + ", payload " + bytes + ")");
  }
  void TearDown() override {
    if (db_) Exec("DROP TABLE IF EXISTS " + table_);
  }
  void Exec(const std::string& q) {
    base::Error err = db_->Exec(q)->Error;
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  Stored Read(reflect::GoInt id) {
    std::string cast = GetParam().dialect == "postgres" ? "::text" : "";
    auto got = std::make_shared<OrmfixStored>();
    base::Error err =
        db_->Raw("SELECT tags" + cast + " AS tags, limits" + cast + " AS limits, meta" + cast +
                     " AS meta, payload FROM " + table_ + " WHERE id = ?",
                 {id})
            ->Scan(RefOf(got))
            ->Error;
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(got->Payload.str(), id == 1 ? kBinary : "");
    return {got->Tags, got->Limits, got->Meta};
  }

  DBPtr db_;
  std::string table_;
};

TEST_P(RawJSONColumns, StoreTheJSONTextAndReadItBack) {
  const ColumnCase& c = GetParam();
  auto full = std::make_shared<OrmfixDoc>();
  full->ID = 1;
  full->Tags = {"a<b", "c"};
  full->Limits = {{"z", 1}, {"a", 2}};
  reflect::Map<std::string, reflect::Dynamic> meta;
  meta["k"] = reflect::Dynamic::Of(std::string("x&y"));
  full->Meta = reflect::Dynamic::Of(meta);
  full->Payload = reflect::Bytes(kBinary);
  auto absent = std::make_shared<OrmfixDoc>();
  absent->ID = 2;
  absent->Meta = reflect::Dynamic::Of(reflect::GoInt(7));
  for (const auto& doc : {full, absent}) {
    base::Error err = db_->Table(table_)->Create(RefOf(doc))->Error;
    ASSERT_FALSE(err) << err.Message();
  }

  for (const auto& [id, want] : {std::pair{1, c.full}, std::pair{2, c.absent}}) {
    SCOPED_TRACE(id);
    Stored got = Read(id);
    EXPECT_EQ(got.tags, want.tags);
    EXPECT_EQ(got.limits, want.limits);
    EXPECT_EQ(got.meta, want.meta);
  }

  auto back = std::make_shared<OrmfixDoc>();
  base::Error err = db_->Table(table_)->First(RefOf(back), {reflect::GoInt(1)})->Error;
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(back->Tags, full->Tags);
  EXPECT_EQ(back->Limits, full->Limits);
  EXPECT_EQ(base::Sprintf("%v", back->Meta), "map[k:x&y]");
  EXPECT_EQ(back->Payload.str(), kBinary);

  auto list = std::make_shared<reflect::Slice<OrmfixDoc>>();
  err = db_->Table(table_)->Order("id")->Find(RefOf(list))->Error;
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_TRUE((*list)[1].Tags.empty());
  EXPECT_TRUE((*list)[1].Limits.empty());
  EXPECT_EQ(base::Sprintf("%v", (*list)[1].Meta), "7");
}

INSTANTIATE_TEST_SUITE_P(Servers, RawJSONColumns, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           return info.param.dialect + "_" + info.param.type;
                         });

// A JSON column value that cannot be encoded fails the create or update
// with the encoder's error and writes nothing, where it was once stored as
// NULL and reported as success.
class UnencodableJSON : public ::testing::TestWithParam<std::string> {};

TEST_P(UnencodableJSON, FailsTheStatementAndWritesNothing) {
  schema::RegisterModel<OrmfixScores>();
  DBPtr db = steps::testing::ServerDB(GetParam());
  if (!db) {
    if (steps::testing::ServicesRequired()) FAIL() << "the " << GetParam() << " server is not set";
    GTEST_SKIP() << "the " << GetParam() << " test server is not set";
  }
  const std::string table = "ormfix_scores_" + std::to_string(::getpid());
  ASSERT_FALSE(db->Exec("DROP TABLE IF EXISTS " + table)->Error);
  ASSERT_FALSE(
      db->Exec("CREATE TABLE " + table + " (id bigint PRIMARY KEY, name text, scores text)")
          ->Error);
  auto stored = [&](reflect::GoInt id) {
    auto got = std::make_shared<OrmfixScores>();
    got->Name = "<no row>";
    db->Raw("SELECT id, name, scores FROM " + table + " WHERE id = ?", {id})->Scan(RefOf(got));
    return got->Name + " " + base::Sprintf("%v", got->Scores);
  };
  constexpr char kNaN[] = "json: unsupported value: NaN";

  auto bad = std::make_shared<OrmfixScores>();
  bad->ID = 1;
  bad->Name = "bad";
  bad->Scores["x"] = std::nan("");
  base::Error err = db->Table(table)->Create(RefOf(bad))->Error;
  EXPECT_EQ(err.Message(), kNaN);
  EXPECT_EQ(stored(1), "<no row> map[]");

  auto good = std::make_shared<OrmfixScores>();
  good->ID = 2;
  good->Name = "good";
  good->Scores["x"] = 1.5;
  ASSERT_FALSE(db->Table(table)->Create(RefOf(good))->Error);
  auto list = std::make_shared<reflect::Slice<OrmfixScores>>();
  list->push_back(*bad);
  (*list)[0].ID = 3;
  list->push_back(*good);
  (*list)[1].ID = 4;
  EXPECT_EQ(db->Table(table)->Create(RefOf(list))->Error.Message(), kNaN);
  EXPECT_EQ(stored(3), "<no row> map[]");
  EXPECT_EQ(stored(4), "<no row> map[]");

  good->Name = "renamed";
  good->Scores["x"] = std::nan("");
  EXPECT_EQ(db->Table(table)->Save(RefOf(good))->Error.Message(), kNaN);
  EXPECT_EQ(db->Table(table)->Model(RefOf(good))->Updates(RefOf(good))->Error.Message(), kNaN);
  EXPECT_EQ(stored(2), "good map[x:1.5]");
  ASSERT_FALSE(db->Exec("DROP TABLE IF EXISTS " + table)->Error);
}

INSTANTIATE_TEST_SUITE_P(Servers, UnencodableJSON, ::testing::Values("postgres", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norq::velmar
