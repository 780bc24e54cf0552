// The TLS cipher-suite names that the configuration's "ssl_ciphers" lists
// may use, with their numbers in the TLS cipher-suite registry. Names that
// are not here are ignored by the TLS set-up, without a message.
//
// Thread-safety: built on first use, read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace norq::config::cert {

const std::map<std::string, uint16_t>& cipherSuites();

}  // namespace norq::config::cert
