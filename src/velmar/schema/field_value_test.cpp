// Set through the general assignment: references to scalars, reference
// values, named types, conversions and values with a database form.
#include <gtest/gtest.h>

#include "velmar/schema/schema.h"

namespace norq::velmar::schema {

// A named integer has its own type description, distinct from int32_t's, so storing a number here
// needs a conversion instead of the same-type copy.
enum class Level : int32_t {};
NORQ_NAMED(Level, "velmartest", "Level");

// A record that is written as its database value.
struct Stamp {
  int64_t N = 0;
  base::Error Value(reflect::Dynamic* out) const {
    // Refusing negatives gives the tests a database value that fails, so the error return of the
    // general assignment can be reached.
    if (N < 0) return base::New("negative stamp");
    *out = reflect::Dynamic::Of(std::to_string(N));
    return {};
  }
};
NORQ_RECORD(Stamp, "velmartest", (N, ""));

struct Refs {
  reflect::Ptr<int32_t> Count;
  reflect::Ptr<int64_t> Total;
  reflect::Ptr<bool> Active;
  reflect::Ptr<std::string> Note;
  reflect::Ptr<Level> MaybeLevel;
  Level Lvl{};
  bool On = false;
  std::string Text;
  reflect::Bytes Raw;
  reflect::Dynamic Doc;
};
NORQ_RECORD(Refs, "velmartest", (Count, ""), (Total, ""), (Active, ""), (Note, ""),
            (MaybeLevel, ""), (Lvl, ""), (On, ""), (Text, ""), (Raw, ""),
            (Doc, R"(velmar:"type:jsonb")"));

namespace {

// The value is typed exactly as the argument is, so callers spell out int64_t or int32_t: Set
// picks its branch by that type.
clause::Value Val(auto v) { return clause::Value(reflect::Dynamic::Of(std::move(v))); }

class FallbackSetter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Parse(&reflect::TypeOf<Refs>(), cache_, std::make_shared<NamingStrategy>(), false,
                       false, &s_));
  }
  const Field& F(const char* name) { return *s_->FieldsByName.at(name); }

  CacheStore cache_;
  std::shared_ptr<Schema> s_;
};

TEST_F(FallbackSetter, ReferencesToScalarsAreAllocatedAndFilled) {
  Refs r;
  // Count starts nil and pointers to numbers have no kind row in Set, so the general assignment
  // allocates an int32 and converts 7 into it.
  ASSERT_FALSE(F("Count").Set(&r, Val(int64_t(7))));
  ASSERT_TRUE(r.Count);
  EXPECT_EQ(*r.Count, 7) << "a 64-bit integer converts to the referenced int32";
  ASSERT_FALSE(F("Active").Set(&r, Val(true)));
  ASSERT_TRUE(r.Active);
  EXPECT_TRUE(*r.Active);
  ASSERT_FALSE(F("Note").Set(&r, Val(std::string("x"))));
  EXPECT_EQ(*r.Note, "x");
  ASSERT_FALSE(F("Note").Set(&r, Val(reflect::Bytes("bytes"))));
  EXPECT_EQ(*r.Note, "bytes");
  ASSERT_FALSE(F("MaybeLevel").Set(&r, Val(int64_t(3))));
  ASSERT_TRUE(r.MaybeLevel);
  EXPECT_EQ(*r.MaybeLevel, Level(3)) << "a number converts to a named integer type";

  // A present reference receives the value in its target, as Go stores
  // through the pointer.
  auto shared = reflect::Ptr<int64_t>::Make(1);
  // The copy points at the same integer as shared; reading 9 back through shared shows that Set
  // did not swap in a new allocation.
  r.Total = shared;
  ASSERT_FALSE(F("Total").Set(&r, Val(int64_t(9))));
  EXPECT_EQ(*shared, 9);

  // Absent values make the reference absent.
  ASSERT_FALSE(F("Total").Set(&r, clause::Value()));
  EXPECT_TRUE(r.Total.IsNil());
  r.Count = reflect::Ptr<int32_t>::Make(1);
  // This nil has the field's own type, so it takes Set's same-type copy, unlike the untyped nil
  // above, which resets the field.
  ASSERT_FALSE(F("Count").Set(&r, Val(reflect::Ptr<int32_t>())));
  EXPECT_TRUE(r.Count.IsNil());
}

TEST_F(FallbackSetter, ReferenceValuesHandTheirTargetOn) {
  Refs r;
  // Takes two passes: an int32 pointer does not convert to an int64 pointer, so Set runs again
  // with the pointed-to 5, which is converted into a newly allocated int64.
  ASSERT_FALSE(F("Total").Set(&r, Val(reflect::Ptr<int32_t>::Make(5))));
  EXPECT_EQ(*r.Total, 5);
  ASSERT_FALSE(F("Lvl").Set(&r, Val(reflect::Ptr<int64_t>::Make(4))));
  EXPECT_EQ(r.Lvl, Level(4));
  ASSERT_FALSE(F("On").Set(&r, Val(reflect::Ptr<bool>::Make(true))));
  EXPECT_TRUE(r.On);
  ASSERT_FALSE(F("On").Set(&r, Val(reflect::Ptr<bool>())));
  EXPECT_FALSE(r.On) << "an absent reference to a flag gives false";
  r.Text = "old";
  ASSERT_FALSE(F("Text").Set(&r, Val(reflect::Ptr<std::string>())));
  EXPECT_EQ(r.Text, "") << "an absent reference to text gives empty text";
}

TEST_F(FallbackSetter, ConversionsDatabaseValuesAndFailures) {
  Refs r;
  ASSERT_FALSE(F("Raw").Set(&r, Val(std::string("abc"))));
  EXPECT_EQ(r.Raw.str(), "abc") << "text converts to bytes";
  ASSERT_FALSE(F("Doc").Set(&r, Val(std::string(R"({"a":1})"))));
  ASSERT_NE(r.Doc.As<std::string>(), nullptr)
      << "an interface that is no JSON column holds the value";
  EXPECT_EQ(*r.Doc.As<std::string>(), R"({"a":1})");
  ASSERT_FALSE(F("Text").Set(&r, Val(Stamp{42})));
  EXPECT_EQ(r.Text, "42") << "a value with a database form sets its database value";
  // The failing Value call ends the assignment with its own error, before a second Set could touch
  // Text.
  EXPECT_EQ(F("Text").Set(&r, Val(Stamp{-1})).Message(), "negative stamp");

  // Text is not parsed for a pointer to a number, and an integer is not taken for a flag behind a
  // pointer; a plain flag takes int64_t but not int32_t. Stamp{3} first becomes the text "3",
  // which the second pass refuses, so the message shows 3.
  struct Case {
    const char* field;
    clause::Value value;
    std::string message;
  } cases[] = {
      {"Total", Val(std::string("12")), "failed to set value 12 to field Total"},
      {"Active", Val(int64_t(1)), "failed to set value 1 to field Active"},
      {"On", Val(int32_t(1)), "failed to set value 1 to field On"},
      {"Count", Val(Stamp{3}), "failed to set value 3 to field Count"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.field).Set(&r, c.value).Message(), c.message) << c.field;
  }
}

}  // namespace
}  // namespace norq::velmar::schema
