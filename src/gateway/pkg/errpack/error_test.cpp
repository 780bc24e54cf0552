/*
 * Checks construction, comparison and chaining of typed errors, first on Error values alone and
 * then through base::Is and base::As. Distinct base::New errors compare as different objects even
 * with equal text, so tests that expect a shared cause pass the same k around.
 */
#include "gateway/pkg/errpack/error.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"

namespace norq::gateway::pkg::errpack {
namespace {

TEST(ErrpackTest, DomainSetsTheTypeOnly) {
  const Error e = Domain("x");
  EXPECT_EQ(e.Message(), "x");
  EXPECT_TRUE(e.TypeOf(TypeDomain));
  EXPECT_FALSE(e.TypeOf(TypeUnknown));
  EXPECT_FALSE(e.GetLogLevel().defined);
  EXPECT_FALSE(e.Unwrap());
  EXPECT_TRUE(New("y").TypeOf(TypeUnknown));
}

TEST(ErrpackTest, OptionsApplyInOrder) {
  // Each option overwrites what an earlier one set, so custom replaces TypeDomain and debug
  // replaces warn.
  const Error e = New("m", {WithType(TypeDomain), WithLogLevel(logger::Level::kWarn),
                            WithType(Type("custom")), WithLogLevel(logger::Level::kDebug)});
  EXPECT_TRUE(e.TypeOf(Type("custom")));
  EXPECT_TRUE(e.GetLogLevel().defined);
  EXPECT_EQ(e.GetLogLevel().level, logger::Level::kDebug);
}

TEST(ErrpackTest, IsComparesTypeMessageAndCause) {
  const base::Error k = base::New("k");
  const Error e = Domain("x");
  const Error c = e.Chain(k);

  struct Case {
    const char* name;
    Error e;
    base::Error err;
    bool want;
  };
  // c and e.Chain(k) hold the same k, so they match, whereas two separate base::New("k") causes do
  // not. Two Domain("i") causes are separate objects too, but match field by field. In the last
  // row the log levels differ on the outermost errors, where Is leaves them out.
  const Case cases[] = {
      {"same message, both unknown", New("a"), New("a"), true},
      {"types differ", New("a"), Domain("a"), false},
      {"messages differ", Domain("a"), Domain("b"), false},
      {"causes differ", e, c, false},
      {"same cause object", c, c, true},
      {"equal copies of the same cause", c, e.Chain(k), true},
      {"causes equal by value", Domain("o").Chain(Domain("i")), Domain("o").Chain(Domain("i")),
       true},
      {"causes with the same text are different objects", Domain("o").Chain(base::New("k")),
       Domain("o").Chain(base::New("k")), false},
      {"found along an ordinary error's chain", Domain("x"),
       base::Errorf("context: %w", base::Error(Domain("x"))), true},
      {"no typed error in the chain", Domain("x"), base::New("x"), false},
      {"nil", Domain("x"), base::Error(), false},
      {"log level is not compared",
       New("tls", {WithType(TypeDomain), WithLogLevel(logger::Level::kInfo)}),
       New("tls", {WithType(TypeDomain), WithLogLevel(logger::Level::kError)}), true},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(tc.e.Is(tc.err), tc.want) << tc.name;
  }
}

TEST(ErrpackTest, ChainCopies) {
  const base::Error k = base::New("k");
  const Error e = Domain("x");
  const Error c = e.Chain(k);
  EXPECT_EQ(c.Unwrap(), k);
  EXPECT_FALSE(e.Unwrap());
  EXPECT_EQ(c.Message(), "x");
  EXPECT_TRUE(c.TypeOf(TypeDomain));
}

TEST(ErrpackTest, WorksWithTheServiceErrorProtocol) {
  EXPECT_EQ(base::Error(ErrNotImplemented).Message(), "not implemented");
  EXPECT_TRUE(ErrNotImplemented.TypeOf(TypeDomain));

  const base::Error k = base::New("k");
  // The chain is the context error, then the typed error, then k, so the typed error is found at
  // the second link and k at the third.
  const base::Error wrapped = base::Errorf("call: %w", base::Error(ErrNotImplemented.Chain(k)));
  EXPECT_TRUE(base::Is(wrapped, ErrNotImplemented.Chain(k)));
  // The type and message agree, but this target has no cause while the error in the chain wraps k.
  EXPECT_FALSE(base::Is(wrapped, ErrNotImplemented));
  // The cause stays reachable through the typed error.
  EXPECT_TRUE(base::Is(wrapped, k));
  const Error* found = base::As<Error>(wrapped);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Message(), "not implemented");
}

}  // namespace
}  // namespace norq::gateway::pkg::errpack
