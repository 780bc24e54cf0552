// Who a connection of the RPC server is: the organisation its client
// identifier is bound to by a login, made on any connection or by another
// bridge of the same Redis (a gateway logs in once and then uses every
// connection of its pool), or empty while it is bound to none. The server
// holds connections without one to the small bounds of a stranger and
// counts the slots lent to long waits per organisation
// (quobe::server::Server::Tenant).
//
// Thread-safety: any request task; it reads Redis.
#pragma once

#include <string>

namespace norq::dispatcher {

std::string loginTenant(const std::string& client_id);

}  // namespace norq::dispatcher
