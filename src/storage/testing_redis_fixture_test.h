// A storage manager on the test Redis in a key prefix of the test's own,
// skipping the test when no Redis is configured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "internal/storage/temporal/storage_manager.h"

namespace norq::storage::testing {

#define NORQ_REQUIRE_REDIS()                                                                      \
  do {                                                                                            \
    const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");                                       \
    if (!addr || !*addr) {                                                                        \
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set"; \
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";                                          \
    }                                                                                             \
  } while (0)

inline std::shared_ptr<internal::storage::temporal::StorageManager> TestManager(
    const std::string& name) {
  config::StorageConfig cfg;
  cfg.Addrs = reflect::Slice<std::string>{std::getenv("NORQ_TEST_REDIS_ADDR")};
  const std::string prefix = "norq-storage-test-" + std::to_string(::getpid()) + "-" + name + "-";
  auto manager = std::make_shared<internal::storage::temporal::StorageManager>(
      prefix, false, cfg, false, std::make_shared<internal::storage::temporal::ConnectorSlots>());
  if (manager->Connect()) return nullptr;
  return manager;
}

}  // namespace norq::storage::testing
