// The bounds on what one peer can make the server hold: bytes of
// unfinished messages, decoded requests waiting or running, answers it
// does not take. A peer whose client has not logged in (Server::Tenant
// names no tenant for it) is a stranger: it may say little, and all
// strangers together may make the server hold little, since anyone can
// open connections; a logged-in gateway gets room for what gateways send.
//
// Every bound leaves what a real gateway sends well inside it: before its
// login a gateway sends the preamble, Ping and one login call, under 2 KiB
// with a key of the longest kind and the node description of a group
// login; afterwards its largest requests are analytics batches of a
// thousand records, about a MiB. Answers, such as an organisation's API
// definitions, are not bounded here.
//
// Thread-safety: constants.
#pragma once

#include <chrono>
#include <cstddef>

namespace norq::quobe::server {

// The longest message, and the most collection elements of one request,
// from a stranger. Longer ones make the server ask whether the client has
// logged in meanwhile (through another connection, as gateways do), and
// close the connection when it has not.
inline constexpr std::size_t kStrangerMessageBytes = std::size_t{16} << 10;
inline constexpr std::size_t kStrangerElements = kStrangerMessageBytes;
// Bytes of unfinished messages all strangers may hold together; one
// stranger holds at most one message's worth. A connection that takes the
// sum beyond is closed.
inline constexpr std::size_t kStrangersBufferedBytes = std::size_t{64} << 20;
// Decoded requests in flight (queued or running), by the estimate of what
// they hold in memory: per stranger, over all strangers, and per logged-in
// connection. A reader at its bound decodes nothing more until requests
// end, pushing back on that peer through TCP; one request always may run.
inline constexpr std::size_t kStrangerDecodedBytes = std::size_t{1} << 20;
inline constexpr std::size_t kStrangersDecodedBytes = std::size_t{64} << 20;
inline constexpr std::size_t kDecodedBytesPerConnection = std::size_t{128} << 20;
// What a stranger may have in flight before its requests count towards the
// sum over strangers: a few hundred Pings, which each connection may hold
// whatever the others do.
inline constexpr std::size_t kStrangerUncountedBytes = std::size_t{16} << 10;
// Answers that find their connection's queue full wait parked, their
// concurrency slot given back, and the connection's reader decodes nothing
// more while any waits: so a connection has at most the requests it had in
// flight then (kMaxRequestsPerConnection) waiting. A peer that has taken
// none of its answers for this long while answers wait is disconnected.
inline constexpr std::chrono::seconds kAnswersNotTakenLimit{60};
// The server counts as starved once requests have waited for a
// concurrency slot this long with none starting.
inline constexpr std::chrono::seconds kStarvedAfter{3};

}  // namespace norq::quobe::server
