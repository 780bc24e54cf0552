// DummyUlvo (registry key "dummy"): accepts every batch and logs its size;
// it lets a host run the writer machinery with no back-end.
//
// Thread-safety: Init once; WriteData may run from several tasks at once.
#pragma once

#include <memory>
#include <string>

#include "analytics/ulvos/ulvo.h"

namespace norq::analytics::ulvos::exporters {

class DummyUlvo final : public CommonUlvoConfig {
 public:
  std::string GetName() const override { return "Dummy Ulvo"; }
  base::Error Init(const reflect::Dynamic& conf) override;
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<DummyUlvo>(); }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
};

}  // namespace norq::analytics::ulvos::exporters
