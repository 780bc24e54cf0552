// The four ways a client opens a connection (with or without the preamble,
// compressed or plain), as a table for parameterised cases.
//
// Thread-safety: constants.
#pragma once

#include <ostream>

namespace norq::e2e {

struct HandshakeCase {
  const char* name;
  bool preamble;
  bool compress;
};

inline void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

inline constexpr HandshakeCase kHandshakeCases[] = {{"plain", false, false},
                                                    {"compressed", false, true},
                                                    {"preamble_plain", true, false},
                                                    {"preamble_compressed", true, true}};

}  // namespace norq::e2e
