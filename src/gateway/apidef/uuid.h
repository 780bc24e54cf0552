// Random (version 4) UUIDs for new definition identities.
//
// Both draw on the operating system's random source; if it fails the
// process stops with "Error generating UUID" and the cause, so that no
// half-made identifier is ever returned.
//
// Thread-safety: safe to call from any thread.
#pragma once

#include <string>

namespace norq::gateway::apidef {

// The canonical 36-character form, e.g. "0b8e6f7c-2d1a-4c3e-9f00-1a2b3c4d5e6f".
std::string New();
// The canonical form without its "-": 32 lower-case hexadecimal digits.
std::string NewHex();

}  // namespace norq::gateway::apidef
