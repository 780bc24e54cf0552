/*
 * Checks the text, type and log level of ErrTlsRequired, and that matching ignores the level.
 */
#include "gateway/internal/crypto/errors.h"

#include <gtest/gtest.h>

#include "base/gofmt.h"

namespace norq::gateway::internal::crypto {
namespace {

namespace errpack = pkg::errpack;

TEST(CryptoErrorsTest, TlsRequired) {
  EXPECT_EQ(ErrTlsRequired.Message(), "Client TLS certificate is required");
  EXPECT_TRUE(ErrTlsRequired.TypeOf(errpack::TypeDomain));
  ASSERT_TRUE(ErrTlsRequired.GetLogLevel().defined);
  EXPECT_EQ(ErrTlsRequired.GetLogLevel().level, logger::Level::kInfo);

  // Differs from ErrTlsRequired only in level, kError instead of kInfo, and must still match, both
  // directly and from inside a %w wrap.
  const errpack::Error other_level = errpack::New(
      "Client TLS certificate is required",
      {errpack::WithType(errpack::TypeDomain), errpack::WithLogLevel(logger::Level::kError)});
  EXPECT_TRUE(ErrTlsRequired.Is(other_level));
  EXPECT_TRUE(base::Is(base::Errorf("handshake: %w", base::Error(other_level)), ErrTlsRequired));
}

}  // namespace
}  // namespace norq::gateway::internal::crypto
