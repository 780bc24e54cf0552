// UUIDs of the gateway module: parsing of the canonical text forms, the
// RFC 4122 name spaces and the nil identifier, and the random source new
// identifiers draw on.
//
// Thread-safety: the values are immutable after static initialisation;
// Parse and ReadRandom may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace norq::gateway::internal::uuid {

using UUID = std::array<uint8_t, 16>;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" with hexadecimal digits in either
// case, optionally behind "urn:uuid:" (in any case). Anything else,
// including the forms without dashes or in braces, gives none.
std::optional<UUID> Parse(std::string_view s);

// The name spaces of RFC 4122 and the nil identifier.
extern const UUID NameSpaceDNS;
extern const UUID NameSpaceURL;
extern const UUID NameSpaceOID;
extern const UUID NameSpaceX500;
extern const UUID Nil;

// Fills buf from the system's cryptographic random source.
base::Error ReadRandom(uint8_t* buf, size_t n);

}  // namespace norq::gateway::internal::uuid
