// The group binding of a group login: "<org>:<group>" for the client
// identifier, which the reload polls read to find the caller's group. It
// lives in the raw-key namespace beside the client bindings, under
// quobe::kReservedMark + "group" + the identifier: no client identifier
// takes that form (quobe::AnnouncedClientID), so a login under a chosen
// identifier never lands on another gateway's group binding.
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <cstdint>
#include <string>

namespace norq::dispatcher {

// The raw-key namespace's key of client_id's group binding.
std::string groupBindingKey(const std::string& client_id);

// Binds client_id to binding ("<org>:<group>") for life seconds.
void bindGroup(const std::string& client_id, const std::string& binding, int64_t life);

// client_id's group binding, for a caller bound to org_id; false when it
// has none.
bool boundGroup(const std::string& client_id, const std::string& org_id, std::string* binding);

}  // namespace norq::dispatcher
