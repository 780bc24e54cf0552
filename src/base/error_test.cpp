/*
 * Exercises the error tree from its leaves upwards: nil and plain errors, identity of sentinels,
 * then wraps and joins searched with Is, As and Unwrap.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace norq::base {
namespace {

// A kind of error private to this test, carrying a number that As must give back through the typed
// pointer.
class CodeError final : public ErrorImpl {
 public:
  explicit CodeError(int code) : code(code) {}
  std::string Message() const override { return "code " + std::to_string(code); }
  int code;
};

TEST(Error, NilAndMessage) {
  Error nil;
  EXPECT_FALSE(nil);
  EXPECT_EQ(nil.Message(), "<nil>");
  Error e = New("boom");
  EXPECT_TRUE(e);
  EXPECT_EQ(e.Message(), "boom");
}

TEST(Error, SentinelsCompareByIdentity) {
  const Error sentinel = New("not found");
  EXPECT_TRUE(Is(sentinel, sentinel));
  // Same text but another object, so it must not match.
  EXPECT_FALSE(Is(New("not found"), sentinel));
}

TEST(Error, WrapKeepsCauseTestable) {
  const Error sentinel = New("not found");
  Error wrapped = Wrap("load: not found", {sentinel});
  Error twice = Wrap("outer: load: not found", {wrapped});
  EXPECT_TRUE(Is(twice, sentinel));
  // Unwrap takes off one layer at a time, while Is above reaches through both.
  EXPECT_EQ(Unwrap(twice), wrapped);
  EXPECT_EQ(Unwrap(wrapped), sentinel);
  EXPECT_TRUE(Unwrap(sentinel).IsNil());
}

TEST(Error, SeveralCausesUnwrapToNil) {
  Error a = New("a"), b = New("b");
  Error both = Wrap("a b", {a, b});
  EXPECT_TRUE(Unwrap(both).IsNil());
  EXPECT_TRUE(Is(both, a));
  EXPECT_TRUE(Is(both, b));
}

TEST(Error, JoinPrintsOneMessagePerLine) {
  EXPECT_TRUE(Join({Error(), Error()}).IsNil());
  Error a = New("first"), b = New("second");
  Error joined = Join({a, Error(), b});
  EXPECT_EQ(joined.Message(), "first\nsecond");
  EXPECT_TRUE(Is(joined, b));
  // A join of one error still unwraps to nil, unlike a wrap with one cause.
  EXPECT_TRUE(Unwrap(Join({a})).IsNil());
}

TEST(Error, AsFindsTheKindInTheTree) {
  Error code = Error::From<CodeError>(7);
  // The wanted error sits two levels down and second in the join, so As has to pass over a sibling
  // that does not match.
  Error wrapped = Wrap("ctx: code 7", {Join({New("x"), code})});
  const CodeError* found = As<CodeError>(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, 7);
  EXPECT_EQ(As<CodeError>(New("plain")), nullptr);
  EXPECT_EQ(As<CodeError>(Error()), nullptr);
}

}  // namespace
}  // namespace norq::base
