// CallContext: the context of one master-store call made for a gateway's
// request or for a reload. It ends kCallTimeout after it was made, so no
// such call waits for ever on a database, or a connection, that stopped
// answering; the drivers give up a connection whose call missed it.
//
// Thread-safety: one CallContext belongs to the call that made it; the
// context it hands out may be used from any thread until it is destroyed.
#pragma once

#include "base/context.h"
#include "base/duration.h"

namespace norq::storage::store {

// No longer than a gateway's RPC client waits for the answer (the hybrid
// client's 10 s; a client without a time-out of its own waits 20 s), so a
// call that takes longer serves nobody.
inline constexpr base::Duration kCallTimeout = base::kSecond * 10;

class CallContext {
 public:
  CallContext();
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  const base::Context& Get() const { return ctx_; }

 private:
  base::Context ctx_;
  base::CancelFunc cancel_;
};

}  // namespace norq::storage::store
