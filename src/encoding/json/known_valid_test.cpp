#include "encoding/json/known_valid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/reflect.h"
#include "reflect/slice.h"

namespace known_valid_test {

using norq::reflect::GoInt;

// Decodes the text it is handed again, whole or a part of it cut by hand,
// as the readers of nested documents do.
struct Again {
  norq::reflect::Slice<GoInt> got;
  bool cut = false;
  norq::base::Error UnmarshalJSON(std::string_view data) {
    std::string_view text = cut ? data.substr(1) : data;
    return norq::encoding::json::Unmarshal(text, &got);
  }
};
NORQ_RECORD(Again, "main");

struct Holder {
  Again Whole;
  Again Cut;
};
NORQ_RECORD(Holder, "main", (Whole, R"(json:"whole")"), (Cut, R"(json:"cut")"));

// An integer kind with its own decoder, so that ",string" hands it the text
// inside the quotes.
enum class Count : GoInt {};
NORQ_NAMED(Count, "main", "Count");
norq::base::Error UnmarshalJSON(Count& c, std::string_view data) {
  GoInt n = 0;
  if (auto err = norq::encoding::json::Unmarshal(data, &n)) return err;
  c = Count(n);
  return {};
}

struct QuotedCount {
  Count N{};
};
NORQ_RECORD(QuotedCount, "main", (N, R"(json:"n,string")"));

}  // namespace known_valid_test

namespace norq::encoding::json {
namespace {

using known_valid_test::Holder;
using known_valid_test::QuotedCount;

// A text handed to a type's own decoder is decoded again without a second
// syntax check; anything else that decoder makes of it is checked as ever,
// so the errors are Go's.
TEST(KnownValidTest, OnlyTheHandedTextPassesUnchecked) {
  Holder h;
  h.Cut.cut = true;
  ASSERT_FALSE(Unmarshal(R"({"whole":[1, 2]})", &h));
  EXPECT_EQ(std::vector<reflect::GoInt>(h.Whole.got.begin(), h.Whole.got.end()),
            (std::vector<reflect::GoInt>{1, 2}));

  Holder cut;
  cut.Cut.cut = true;
  base::Error err = Unmarshal(R"({"cut":[1,2]})", &cut);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid character ',' after top-level value");

  QuotedCount q;
  ASSERT_FALSE(Unmarshal(R"({"n":"12"})", &q));
  EXPECT_EQ(q.N, known_valid_test::Count(12));
  err = Unmarshal(R"({"n":"1 2"})", &q);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid character '2' after top-level value");
}

// Marks are per text, innermost first, and end with their guards.
TEST(KnownValidTest, MarksLastForTheirGuardsAndExactTextsOnly) {
  const std::string doc = R"({"a":[1,2]})";
  std::string_view whole(doc);
  std::string_view part = whole.substr(5, 5);
  EXPECT_FALSE(KnownValid::Holds(whole));
  {
    KnownValid outer(whole, false);
    EXPECT_TRUE(KnownValid::Holds(whole));
    EXPECT_FALSE(KnownValid::Holds(part));
    EXPECT_FALSE(KnownValid::Holds(whole.substr(0, 10)));
    EXPECT_FALSE(KnownValid::HoldsCanonical(whole));
    {
      KnownValid inner(part, true);
      EXPECT_TRUE(KnownValid::HoldsCanonical(part));
      EXPECT_TRUE(KnownValid::Holds(whole));
    }
    EXPECT_FALSE(KnownValid::Holds(part));
    KnownValid::MarkCanonical(whole);
    EXPECT_TRUE(KnownValid::HoldsCanonical(whole));
  }
  EXPECT_FALSE(KnownValid::Holds(whole));
}

// A syntax error in a value inside a checked document still reads as Go
// reports it, whatever the depth: the document's own check finds it.
TEST(KnownValidTest, ErrorsInsideNestedValuesAreGos) {
  Holder h;
  base::Error err = Unmarshal(R"({"whole":[1,]})", &h);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid character ']' looking for beginning of value");
}

}  // namespace
}  // namespace norq::encoding::json
