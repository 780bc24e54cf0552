// The two process-wide Redis connectors that storage managers share: the
// general one and the one for analytics with a Redis store of their own.
//
// A slot is filled once, by the first manager of its kind that connects,
// with that manager's settings; later managers reuse it as it is. A failed
// build leaves the slot empty, so the next Connect tries again. Slots are
// never emptied.
//
// Thread-safety: safe for concurrent use; each slot is filled under one
// lock, so concurrent first uses build one connector.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"
#include "config/kesp_config.h"
#include "temporal/model/connector.h"
#include "temporal/model/option.h"

namespace norq::internal::storage::temporal {

class ConnectorSlots {
 public:
  // The slots of the process, which every manager made by NewStorageManager
  // uses.
  static const std::shared_ptr<ConnectorSlots>& Process();

  // The connector of the slot, built from cfg and opts when the slot is
  // empty (IAM credentials from cfg.iam_auth added to a copy of opts).
  base::Error Get(bool analytics, const config::StorageConfig& cfg,
                  const std::vector<norq::temporal::model::OptionPtr>& opts,
                  std::shared_ptr<norq::temporal::model::Connector>* out);

 private:
  std::mutex mu_;
  std::shared_ptr<norq::temporal::model::Connector> general_;
  std::shared_ptr<norq::temporal::model::Connector> analytics_;
};

}  // namespace norq::internal::storage::temporal
