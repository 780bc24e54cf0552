/*
 * Exercises field aliases, flat comparison, argument lists and printing on documents built through
 * the Exec helper. The helper's methods return refs into e.doc, which the tests pass to Document
 * methods or use to change records directly. Printing goes through a BufferWriter into a string
 * that is cleared between checks.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::Exec;

TEST(FieldsTest, AliasesShapeAndFlatEquality) {
  Exec e;
  // The name comes first and the alias second, so this is field b shown as a.
  int64_t ba = e.Field("b", "a");
  int64_t a = e.Field("a");
  int64_t ac = e.Field("a", "c");
  EXPECT_TRUE(e.doc.FieldsHaveSameShape(ba, a));
  EXPECT_FALSE(e.doc.FieldsHaveSameShape(a, ac));
  EXPECT_FALSE(e.doc.FieldsAreEqualFlat(a, ac));
  EXPECT_TRUE(e.doc.FieldsAreEqualFlat(a, e.Field("a")));
  int64_t withSet1 = e.Field("s", "", {}, e.Set({}));
  int64_t withSet2 = e.Field("s", "", {}, e.Set({}));
  // Name, alias and arguments all agree; the selection sets alone make the comparison false.
  EXPECT_FALSE(e.doc.FieldsAreEqualFlat(withSet1, withSet2));
  EXPECT_FALSE(e.doc.FieldsAreEqualFlat(e.Field("f", "", {e.Arg("x", "1"), e.Arg("y", "2")}),
                                        e.Field("f", "", {e.Arg("y", "2"), e.Arg("x", "1")})));

  e.doc.RemoveFieldAlias(ac);
  EXPECT_EQ(e.doc.FieldAliasOrNameBytes(ac), "a");
  EXPECT_EQ(e.doc.FieldAliasBytes(ac), "");
  size_t before = e.doc.Input.RawBytes.size();
  Alias copied = e.doc.CopyAlias(Alias{});
  EXPECT_FALSE(copied.IsDefined);
  EXPECT_EQ(copied.Name, (ByteSliceReference{0, 0}));
  // Copying an undefined alias must add no bytes to the input.
  EXPECT_EQ(e.doc.Input.RawBytes.size(), before);
}

TEST(FieldsTest, ArgumentsListsAndPrinting) {
  Exec e;
  int64_t x = e.Arg("a", "1");
  int64_t y = e.Arg("b", "2");
  int64_t f = e.Field("f", "", {x, y});
  Node field{NodeKindField, f};
  // Both calls view the same stored list, which is what makes this begin and end pair a valid
  // range.
  EXPECT_EQ(std::vector<int64_t>(e.doc.ArgumentsAfter(field, x).begin(),
                                 e.doc.ArgumentsAfter(field, x).end()),
            (std::vector<int64_t>{y}));
  EXPECT_EQ(e.doc.ArgumentsBefore(field, y).size(), 1u);
  // An operation definition isn't a kind whose arguments are looked up, so the result is empty
  // although y exists.
  EXPECT_TRUE(e.doc.ArgumentsBefore(Node{NodeKindOperationDefinition, 0}, y).empty());
  EXPECT_TRUE(e.doc.ArgumentsAfter(field, 99).empty());

  std::string out;
  BufferWriter w(&out);
  EXPECT_FALSE(e.doc.PrintArguments(e.doc.FieldArguments(f), w));
  EXPECT_EQ(out, "(a: 1, b: 2)");
  out.clear();
  EXPECT_FALSE(e.doc.PrintArguments({}, w));
  EXPECT_EQ(out, "()");
  // This is a copy of the record, so x keeps printing without the extra text.
  Argument raw = e.doc.Arguments[x];
  raw.PrintBeforeValue = "<";
  raw.PrintAfterValue = ">";
  out.clear();
  EXPECT_FALSE(e.doc.PrintArgument(e.doc.AddArgument(raw), w));
  EXPECT_EQ(out, "a: <1>");

  // Starting an argument list drops refs left in the record.
  e.doc.Fields[f].HasArguments = false;
  // f held {x, y}; with the flag cleared, adding y starts over and leaves {y} rather than {x, y,
  // y}.
  e.doc.AddArgumentToField(f, y);
  EXPECT_EQ(e.doc.Fields[f].Arguments.Refs, (RefList{y}));

  size_t before = e.doc.Input.RawBytes.size();
  auto [variable, arg] = e.doc.ImportVariableValueArgument("id", "userId");
  // The variable's name is appended before the argument's, hence "userId" followed by "id".
  EXPECT_EQ(e.doc.Input.RawBytes.substr(before), "userIdid");
  EXPECT_EQ(e.doc.Arguments[arg].Value.Kind, ValueKindVariable);
  EXPECT_EQ(e.doc.Arguments[arg].Value.Ref, variable);
}

}  // namespace
}  // namespace norq::ast
