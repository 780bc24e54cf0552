/*
 * Checks that a ResponseFlag returns its own text and is described as errors.ResponseFlag, and
 * that ErrUnsupported carries its fixed message.
 */
#include "gateway/internal/errors/response_flag.h"

#include <gtest/gtest.h>

#include "gateway/internal/errors/unsupported.h"

namespace norq::gateway::internal::errors {
namespace {

TEST(GatewayErrorsTest, ResponseFlagAndUnsupported) {
  EXPECT_EQ(ResponseFlag("URT").String(), "URT");
  EXPECT_EQ(reflect::TypeOf<ResponseFlag>().String(), "errors.ResponseFlag");
  EXPECT_EQ(ErrUnsupported.Message(), "unsupported operation");
}

}  // namespace
}  // namespace norq::gateway::internal::errors
