// Client authentication of every RPC call but "Login", "LoginWithGroup" and
// "Ping": the calling client identifier must be bound (by a login, in the
// raw-key namespace) to an organisation whose hybrid mode is on.
// Functions that name an organisation also compare it with the binding
// (boundOrgIs).
//
// Thread-safety: every function may run from any request task at once;
// ClientAuthChecker is set during initialisation and only read afterwards.
#pragma once

#include <memory>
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

// Whether client_id is bound to exactly org_id.
bool boundOrgIs(const std::string& client_id, const std::string& org_id);

}  // namespace norq::dispatcher
