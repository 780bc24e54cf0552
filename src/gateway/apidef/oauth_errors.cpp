/*
 * Supplies the description text for OAuth error codes from a single table, which is built on the
 * first call and shared by all later ones.
 */
#include "gateway/apidef/oauth_errors.h"

namespace norq::gateway::apidef {

const std::map<std::string, std::string, std::less<>>& OAuthErrors() {
  // The table is allocated once and never deleted, so the returned reference stays valid even
  // while other static objects are destroyed at exit. C++ guarantees that concurrent first calls
  // build it only once, and it is const from then on. The transparent std::less<> lets find take a
  // string_view without making a std::string. Look codes up with find and compare with end(),
  // because operator[] does not work on a const map and at throws for an unknown code.
  static const auto* table = new std::map<std::string, std::string, std::less<>>{
      {"invalid_request",
       "The request is missing a required parameter, includes an invalid parameter value, "
       "includes a parameter more than once, or is otherwise malformed."},
      {"unauthorized_client", "The client is not authorized to request a token using this method."},
      {"access_denied", "The resource owner or authorization server denied the request."},
      {"unsupported_response_type",
       "The authorization server does not support obtaining a token using this method."},
      {"invalid_scope", "The requested scope is invalid, unknown, or malformed."},
      {"server_error",
       "The authorization server encountered an unexpected condition that prevented it from "
       "fulfilling the request."},
      {"temporarily_unavailable",
       "The authorization server is currently unable to handle the request due to a temporary "
       "overloading or maintenance of the server."},
      {"unsupported_grant_type",
       "The authorization grant type is not supported by the authorization server."},
      {"invalid_grant",
       "The provided authorization grant (e.g., authorization code, resource owner credentials) "
       "or refresh token is invalid, expired, revoked, does not match the redirection URI used in "
       "the authorization request, or was issued to another client."},
      {"invalid_client",
       "Client authentication failed (e.g., unknown client, no client authentication included, or "
       "unsupported authentication method)."},
  };
  return *table;
}

}  // namespace norq::gateway::apidef
