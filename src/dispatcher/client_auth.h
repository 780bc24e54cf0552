// Client authentication of every RPC call but "Login", "LoginWithGroup" and
// "Ping": the calling client identifier must be bound (by a login, in the
// raw-key namespace) to an organisation whose hybrid mode is on. Every
// authenticated function takes that step through authorisedOrg, which
// answers the organisation from the one read of the binding; functions
// that name an organisation compare it with that answer.
//
// Thread-safety: every function may run from any request task at once;
// ClientAuthChecker is set during initialisation and only read afterwards.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace norq::dispatcher {

inline constexpr char kAccessDenied[] = "Access Denied";

// The organisation client_id is bound to, or the read's error.
base::Error boundOrg(const std::string& client_id, std::string* org_id);

class ClientAuthHandler {
 public:
  virtual ~ClientAuthHandler() = default;
  virtual bool CheckClientAuth(const std::string& client_id) = 0;
  // CheckClientAuth that also gives the bound organisation, for the
  // functions that need it; a checker that reads the binding anyway
  // answers it from that one read.
  virtual bool CheckClientAuthOrg(const std::string& client_id, std::string* org_id) {
    return CheckClientAuth(client_id) && !boundOrg(client_id, org_id);
  }
};

class StandardClientAuthChecker : public ClientAuthHandler {
 public:
  bool CheckClientAuth(const std::string& client_id) override;
  bool CheckClientAuthOrg(const std::string& client_id, std::string* org_id) override;
};

// The checker every authenticated function calls through.
extern std::shared_ptr<ClientAuthHandler> ClientAuthChecker;

// "Access Denied", answered by every refused call; compare with base::Is.
extern const base::Error ErrorDenied;

// The organisation client_id is bound to when ClientAuthChecker lets the
// call in; none when the call is refused.
std::optional<std::string> authorisedOrg(const std::string& client_id);

}  // namespace norq::dispatcher
