/*
 * Checks the record mapping against one struct whose fields each bring out a different rule of key
 * naming, skipping or value conversion. The first test turns a filled row into a column map and
 * looks at keys and value types. The second sets single fields by document key. The last runs the
 * copy steps in the order they depend on: give the row an identifier, clone it, merge query and
 * update into the clone, then copy the clone back over the row.
 */
#include "persistent/internal/driver/postgres/record_mapping.h"

#include <gtest/gtest.h>

#include "reflect/describe.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using reflect::Dynamic;

struct MappedInner {
  std::string Zone;
};
NORQ_RECORD(MappedInner, "postgres", (Zone, R"(json:"zone")"));

// OrgID and OrgId differ only in case so that the tests can tell which one a key reaches, and
// hidden starts with a small letter to count as unexported.
struct MappedRow {
  model::ObjectID ID;
  std::string hidden;
  std::string Skipped;
  std::string Name;
  reflect::GoInt Size = 0;
  std::string OrgID;
  std::string OrgId;
  reflect::Slice<std::string> Tags;
  reflect::Map<reflect::GoInt, std::string> ByNumber;
  reflect::Bytes Raw;
  base::Time When;
  MappedInner Inner;
  double Ratio = 0;

  model::ObjectID GetObjectID() const { return ID; }
  void SetObjectID(model::ObjectID id) { ID = std::move(id); }
  std::string TableName() const { return "mapped"; }
};
NORQ_RECORD(MappedRow, "postgres", (ID, R"(json:"id")"), (hidden, ""), (Skipped, R"(json:"-")"),
            (Name, R"(json:"name,omitempty")"), (Size, R"(json:",omitempty")"), (OrgID, ""),
            (OrgId, ""), (Tags, R"(json:"tags")"), (ByNumber, R"(json:"by_number")"),
            (Raw, R"(json:"raw")"), (When, R"(json:"when")"), (Inner, R"(json:"inner")"),
            (Ratio, R"(json:"ratio")"));

TEST(ObjectToMap, KeysAndValues) {
  MappedRow row;
  row.Name = "n";
  row.Raw = reflect::Bytes(std::string("\x01\x02", 2));
  row.ByNumber[7] = "seven";
  row.Inner.Zone = "eu";
  Dynamic::Object m;
  ASSERT_FALSE(objectToMap(model::DBObject(&row), &m));
  // The expected list is in byte order, capitals first, so OrgID comes before OrgId because 'D'
  // sorts before 'd'. Size keeps its field name because its json tag gives options but no name.
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  // Unexported and "-" fields are left out; omitempty has no effect.
  EXPECT_EQ(keys, (std::vector<std::string>{"OrgID", "OrgId", "Size", "by_number", "id", "inner",
                                            "name", "ratio", "raw", "tags", "when"}));
  // A nil list becomes an empty one, bytes a list of numbers, a map with
  // number keys stays as it is, a record nests, a time stays.
  ASSERT_NE(m["tags"].As<Dynamic::List>(), nullptr);
  EXPECT_TRUE(m["tags"].As<Dynamic::List>()->empty());
  ASSERT_EQ(m["raw"].As<Dynamic::List>()->size(), 2u);
  EXPECT_EQ(*(*m["raw"].As<Dynamic::List>())[1].As<uint8_t>(), 2);
  EXPECT_NE((m["by_number"].As<reflect::Map<reflect::GoInt, std::string>>()), nullptr);
  EXPECT_EQ(*m["inner"].As<Dynamic::Object>()->find("zone")->second.As<std::string>(), "eu");
  EXPECT_NE(m["when"].As<base::Time>(), nullptr);

  Dynamic out;
  // Text is not a record, so the call fails, while a nil value converts to nil without an error.
  EXPECT_TRUE(objectToMap(Dynamic::Of(std::string("x")), &m));
  EXPECT_FALSE(convertValue(Dynamic(), &out));
  EXPECT_TRUE(out.IsNil());
}

TEST(SetField, PascalCaseNamesAssignOrConvert) {
  EXPECT_EQ(toPascalCase("org_id"), "OrgId");
  EXPECT_EQ(toPascalCase("name"), "Name");
  // Without an underscore the text is one word, so the capitals after the first are lowered.
  EXPECT_EQ(toPascalCase("APIID"), "Apiid");

  MappedRow row;
  model::DBObject obj(&row);
  setField(obj, "org_id", Dynamic::Of(std::string("o")));
  EXPECT_EQ(row.OrgId, "o");
  EXPECT_EQ(row.OrgID, "");  // "OrgId" is not OrgID
  setField(obj, "size", Dynamic::Of(int32_t(4)));
  EXPECT_EQ(row.Size, 4);
  setField(obj, "ratio", Dynamic::Of(reflect::GoInt(3)));
  EXPECT_EQ(row.Ratio, 3.0);
  setField(obj, "hidden", Dynamic::Of(std::string("h")));
  EXPECT_EQ(row.hidden, "");
  // A bool neither assigns nor converts to text, and the field silently keeps its old value.
  setField(obj, "name", Dynamic::Of(true));
  EXPECT_EQ(row.Name, "");
}

TEST(UpsertCopies, CloneMergeAndCopyBack) {
  MappedRow row;
  row.Name = "caller";
  row.Size = 9;
  model::DBObject obj(&row);

  model::DBM query{{"id", model::Any("0123456789abcdef01234567")},
                   {"name", model::Any("q")},
                   {"_sort", model::Any("name")}};
  ASSERT_FALSE(ensureID(model::ObjectID(), obj, query));
  EXPECT_EQ(row.ID.Hex(), "0123456789abcdef01234567");

  model::DBObject twin = cloneDBObject(obj);
  // Only "name" is merged: "id" already came over with the clone, and "_sort" is a query option.
  mergeQueryFields(twin, query);
  applySetOperatorToObject(
      twin, model::DBM{{"$set", model::Any(model::DBM{{"ratio", model::Any(1.5)}})}});
  copyStructValues(twin, obj);
  EXPECT_EQ(row.Name, "q");
  EXPECT_EQ(row.Ratio, 1.5);
  EXPECT_EQ(row.Size, 0);  // the twin's empty field overwrites the caller's
  EXPECT_EQ(row.ID.Hex(), "0123456789abcdef01234567");

  MappedRow fresh;
  model::DBObject fobj(&fresh);
  // The text is not 24 hexadecimal digits, so an error comes back instead of a new identifier.
  EXPECT_TRUE(ensureID(model::ObjectID(), fobj, model::DBM{{"id", model::Any("nothex")}}));
  ASSERT_FALSE(ensureID(model::ObjectID(), fobj, model::DBM{}));
  EXPECT_TRUE(fresh.ID.Valid());
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
