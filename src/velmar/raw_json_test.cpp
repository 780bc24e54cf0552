// JSON columns against the test servers: a record with a list, a map and
// an any-value field created through the ORM into text, json and jsonb
// columns (MariaDB: text and json), the stored text compared with plain
// SQL, and the record read back. The stored text must be the JSON itself,
// as the control plane's Go drivers write it, never an escaped byte form.
// Each run uses tables of its own (ormfix_*, suffixed with the process id).
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/callbacks/testing_models.h"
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

}  // namespace
}  // namespace norq::velmar
