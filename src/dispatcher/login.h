// "Login", "LoginWithGroup" and "Disconnect": a gateway proves itself with a
// key whose session names an organisation with hybrid mode on, and its
// client identifier is bound to that organisation (and, for a group login,
// to its group: group_binding.h) in the raw-key namespace for
// session_timeout seconds (86400 when that is 0 or less). Logins never fail
// with an error: they answer false. A group login beyond the bounds of
// group_limits.h answers false before it writes anything.
//
// A group login registers its node before it binds anything, so a failed
// registration answers false with no binding written: a gateway told that
// its login failed is never left logged in. A gateway registers and
// removes only nodes of its own organisation (the session's at a group
// login, the binding's at "Disconnect").
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/dynamic.h"

namespace norq::dispatcher {

inline constexpr char kInvalidGroupLoginData[] = "invalid interface to get GroupLoginData";
inline constexpr char kUngrouped[] = "ungrouped";
inline constexpr int64_t kDefaultBindingLife = 86400;

bool Login(const std::string& client_id, const std::string& key);
bool LoginWithGroup(const std::string& client_id, const reflect::Dynamic& request);
base::Error Disconnect(const std::string& client_id, const reflect::Dynamic& request);

}  // namespace norq::dispatcher
