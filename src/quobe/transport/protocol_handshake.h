// The connection preamble: a client may open with "proto2", one length byte
// and that many bytes of client identifier, which then names the client to
// the handler. A client without it is named by its IP address, and the
// bytes the check already took are handed on unread.
//
// An announcement never takes the identity of a client known by its
// address: an announced identifier in the form the server gives such a
// client (an IP address, or an address with its port after an empty
// announcement), or one that begins with kReservedMark, is handed on with
// kReservedMark in front. So an identifier a handler sees goes on after a
// leading kReservedMark only with an address or a second mark: keys built
// as kReservedMark + a word are out of every client's reach.
//
// Thread-safety: the hook is an OnConnectFunc and may serve every
// connection of a server concurrently.
#pragma once

#include <chrono>
#include <string>

#include "base/duration.h"
#include "quobe/transport/idle_conn.h"
#include "quobe/transport/on_connect.h"

namespace norq::quobe::transport {

inline constexpr char kPreambleMagic[] = "proto2";
inline constexpr std::size_t kPreambleMagicLen = 6;
// How long a client may take to open (and finish a TLS handshake), and
// then again to deliver its identifier after the magic.
inline constexpr std::chrono::seconds kPreambleTimeout{1};
inline constexpr char kErrRemoteNotTCP[] = "RPC connection remote address is not a TCP address";
inline constexpr char kReservedMark = '~';

// The identifier the handler sees for a connection that announced id.
std::string AnnouncedClientID(std::string id);

// The hook running the preamble check on each connection. With idle_timeout
// above 0 the served connection is closed when the client stays silent that
// long; log, when set, is told the peer's address at that moment.
OnConnectFunc NewProtocolHandshake(base::Duration idle_timeout, IdleCloseLogger log = nullptr);

}  // namespace norq::quobe::transport
