// UserData: the user a gateway connection logged in as, kept for the API
// ownership filter under "vorl-kesp-ownership.<client>" without expiry.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::ownership {

struct Permissions {
  std::string Admin;
};
NORQ_RECORD(Permissions, "ownership", (Admin, R"(json:"IsAdmin")"));

struct UserData {
  std::string ID;
  std::string AccessKey;
  std::string GroupID;
  std::string OrgID;
  Permissions UserPermissions;

  // Only the exact text "admin" makes a user see every API.
  bool IsAdmin() const { return UserPermissions.Admin == "admin"; }
};
NORQ_RECORD(UserData, "ownership", (ID, R"(json:"id")"), (AccessKey, R"(json:"access_key")"),
            (GroupID, R"(json:"group_id")"), (OrgID, R"(json:"org_id")"),
            (UserPermissions, R"(json:"user_permissions")"));

}  // namespace norq::ownership
