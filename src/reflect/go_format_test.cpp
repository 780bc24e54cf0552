/*
 * Checks the formatter's output for a record that mixes scalars, a list, a map, a pointer to its
 * own type, an interface and a named enum. One filled Item and several standalone values are
 * printed through base::Sprintf and compared with a table of expected texts.
 */
#include "reflect/go_format.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "reflect/reflect.h"

namespace norq::fmtmodels {

using reflect::Dynamic;
using reflect::Map;
using reflect::Ptr;
using reflect::Slice;

enum class Mode : int32_t {};
NORQ_NAMED(Mode, "models", "Mode");
// Supplies the text %v prints for a Mode; any value other than 1 reads as off.
std::string String(const Mode& m) { return m == Mode(1) ? "on" : "off"; }

struct Item {
  std::string Name;
  int64_t Count = 0;
  Slice<std::string> Tags;
  Map<std::string, int32_t> Attrs;
  Ptr<Item> Next;
  Dynamic Any;
  Mode M{};
  float F = 0;
};
NORQ_RECORD(Item, "models", (Name, ""), (Count, ""), (Tags, ""), (Attrs, ""), (Next, ""), (Any, ""),
            (M, ""), (F, ""));

}  // namespace norq::fmtmodels

namespace norq::reflect {
namespace {

using fmtmodels::Item;

TEST(GoFormatTest, PrintsAsGoFmtDoes) {
  Item it;
  it.Name = "a";
  it.Count = 3;
  it.Tags = {"x", "y"};
  // k is listed before b, yet b:2 is expected first because Map iterates in key order.
  it.Attrs = {{"k", 1}, {"b", 2}};
  it.Any = Dynamic::Of(2.5);
  it.M = fmtmodels::Mode(1);
  // 0.1 has no exact float form, so the expected 0.1 depends on formatting at float width.
  it.F = 0.1f;
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {base::Sprintf("%v", it), "{a 3 [x y] map[b:2 k:1] <nil> 2.5 on 0.1}"},
      {base::Sprintf("%+v", it),
       "{Name:a Count:3 Tags:[x y] Attrs:map[b:2 k:1] Next:<nil> Any:2.5 M:on F:0.1}"},
      {base::Sprintf("%T", it), "models.Item"},
      {base::Sprintf("%T", Ptr<Item>()), "*models.Item"},
      {base::Sprintf("%v", Ptr<Item>::Make(Item{})), "&{ 0 [] map[] <nil> <nil> off 0}"},
      {base::Sprintf("%v", Ptr<Item>()), "<nil>"},
      {base::Sprintf("%T %v", Slice<std::string>{"p"}, Slice<std::string>{"p"}), "[]string [p]"},
      {base::Sprintf("%q", Slice<std::string>{"p", "q"}), R"(["p" "q"])"},
      {base::Sprintf("%d", Slice<int64_t>{1, 2}), "[1 2]"},
      {base::Sprintf("%T", Map<std::string, Dynamic>()), "map[string]interface {}"},
      {base::Sprintf("%v", Dynamic()), "<nil>"},
      {base::Sprintf("%v", fmtmodels::Mode(0)), "off"},
      {base::Sprintf("%T", fmtmodels::Mode(0)), "models.Mode"},
  };
  // EXPECT_EQ records a mismatch and goes on, so one run reports every failing row.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace norq::reflect
