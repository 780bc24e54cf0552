// GatewayTest: the fixture of cases that drive the Go gateway stand-in
// against a served process on a port of their own; they skip when the
// stand-in was not built.
//
// Thread-safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {

class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  }
  // The stand-in's arguments: the server's address, then rest.
  std::vector<std::string> Args(std::vector<std::string> rest) const {
    std::vector<std::string> args{"-addr", LoopbackAddr(port_)};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  const uint16_t port_ = FreePort();
};

}  // namespace norq::e2e
