// The backlog polls of the RPC table: reload notices, identity-provider
// reloads and key-space events waiting for the caller's organisation or
// group. Each poll removes exactly the members it read, so members added
// meanwhile wait for the next poll.
//
// The two reload polls wait a second first, which paces gateways that poll
// in a tight loop. That wait parks the request's task (runtime::SleepUntil)
// instead of holding a thread, so a thousand waiting gateways cost no
// threads and hold up no other request. A connection that has more reload
// polls waiting than a gateway ever sends at once (quobe/released_slot.h)
// gets kTooManyPollsWaiting for the next at once, with its backlog left
// for a later poll: an error rather than the empty answer, which would
// tell it that nothing is waiting when nobody looked.
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "base/error.h"
#include "reflect/dynamic.h"
#include "reflect/slice.h"

namespace norq::dispatcher {

inline constexpr char kFailedToIdentifyGroup[] = "Failed to identify group ID";
inline constexpr char kFailedToIdentifyIdPGroup[] = "failed to identify group ID";
inline constexpr char kInputTypeNotSupported[] = "input type not supported";
inline constexpr char kTooManyPollsWaiting[] = "too many reload polls waiting on this connection";
inline constexpr std::chrono::seconds kReloadPollPause{1};

std::pair<bool, base::Error> CheckReload(const std::string& client_id, const std::string& org_id);
std::pair<reflect::Slice<std::string>, base::Error> CheckIdPReload(const std::string& client_id,
                                                                   const std::string& org_id);
std::pair<reflect::Slice<std::string>, base::Error> GetKeySpaceUpdate(const std::string& client_id,
                                                                      const std::string& org_id);
std::pair<reflect::Slice<std::string>, base::Error> GetGroupKeySpaceUpdate(
    const std::string& client_id, const reflect::Dynamic& request);

}  // namespace norq::dispatcher
