/*
 * Builds records with nearly every field filled, so that encoding them exercises each kind of
 * value. The smoothing and limit helpers feed the access definition, which in turn goes into both
 * the policy and the session. Every call builds its result afresh, so a test may change what it
 * gets without affecting another. The values suit encoding and need not make sense together.
 */
#include "gateway/user/testing_full_records_test.h"

namespace norq::gateway::user::testing {

Ptr<RateLimitSmoothing> FullSmoothing() {
  // The values are positional, so their order must match the fields of RateLimitSmoothing; 500 is
  // the Threshold.
  return Ptr<RateLimitSmoothing>::Make(RateLimitSmoothing{true, 500, 0.75, 100, 30});
}

// Smoothing stays null, so a caller that wants it must add it afterwards.
RateLimit Limit(double rate, double per) {
  RateLimit r;
  r.Rate = rate;
  r.Per = per;
  return r;
}

AccessDefinition FullAccessDefinition() {
  AccessDefinition a;
  a.APIName = "Users <v2>";
  a.APIID = "api-users";
  a.Versions = {"Default", "v2"};
  // The second entry's methods are empty but not null, a difference Go's JSON shows as [] against
  // null.
  a.AllowedURLs = {AccessSpec{"/users/{id}", {"GET", "PUT"}},
                   AccessSpec{"/health", Slice<std::string>::Empty()}};
  a.RestrictedTypes = {Type{"User", {"password"}}};
  a.AllowedTypes = {Type{"Query", {"user", "users"}}};
  a.Limit.RateLimit = Limit(100, 60);
  // This must follow the assignment above, which replaces the whole RateLimit and would clear the
  // pointer.
  a.Limit.RateLimit.Smoothing = FullSmoothing();
  a.Limit.ThrottleInterval = 2.5;
  a.Limit.ThrottleRetryLimit = 3;
  a.Limit.MaxQueryDepth = 7;
  a.Limit.QuotaMax = 10000;
  a.Limit.QuotaRenews = 1700003600;
  a.Limit.QuotaRemaining = 9999;
  a.Limit.QuotaRenewalRate = 3600;
  // Tagged "-" in every format, so this text must not turn up in encoded output.
  a.Limit.SetBy = "policy";
  a.FieldAccessRights = {FieldAccessDefinition{"Query", "users", FieldLimits{2}},
                         FieldAccessDefinition{"Query", "user", FieldLimits{}}};
  a.DisableIntrospection = true;
  a.AllowanceScope = "users-scope";
  // One method has a limit and the other an empty one, which covers both the written and the
  // omitted form. The method and primitive lists below pair their entries in the same way.
  a.Endpoints = {Endpoint{
      "/users", {EndpointMethod{"GET", Limit(10, 1)}, EndpointMethod{"POST", RateLimit{}}}}};
  a.JSONRPCMethods = {JSONRPCMethodLimit{"tools/call", Limit(5, 1)},
                      JSONRPCMethodLimit{"ping", RateLimit{}}};
  a.JSONRPCMethodsAccessRights = AccessControlRules{{"tools/call"}, {"admin/*"}};
  a.MCPPrimitives = {MCPPrimitiveLimit{"tool", "search", Limit(1, 10)},
                     MCPPrimitiveLimit{"prompt", "greet", RateLimit{}}};
  // The three rule sets differ on purpose: only allowed, only blocked, and both.
  a.MCPAccessRights.Tools.Allowed = {"search"};
  a.MCPAccessRights.Resources.Blocked = {"file:///etc/*"};
  a.MCPAccessRights.Prompts = AccessControlRules{{"greet"}, {"debug"}};
  return a;
}

Policy FullPolicy() {
  Policy p;
  p.MID = persistent::model::ObjectIDHex("5f8d0d55b54764421b7156c3");
  p.ID = "gold-tier";
  p.Name = "Gold & <Platinum>";
  p.OrgID = "org-1";
  p.Rate = 1000;
  p.Per = 1.5;
  // Negative but not zero, so the omitzero rule keeps it.
  p.QuotaMax = -1;
  p.QuotaRenewalRate = 86400;
  p.ThrottleInterval = 0.25;
  p.ThrottleRetryLimit = 4;
  p.MaxQueryDepth = 9;
  p.AccessRights = {{"api-users", FullAccessDefinition()}, {"api-empty", AccessDefinition{}}};
  p.HMACEnabled = true;
  p.EnableHTTPSignatureValidation = true;
  // Active and IsInactive are both true because omitzero would drop a false one.
  p.Active = true;
  p.IsInactive = true;
  p.Tags = {"gold", "portal-app-7"};
  p.KeyExpiresIn = 2592000;
  p.PostExpiryAction = PostExpiryAction("delete");
  p.PostExpiryGracePeriod = 3600;
  p.Partitions = PolicyPartitions{true, true, true, true, true};
  p.LastUpdated = "1700000000";
  // A number, a string, a boolean and a default Dynamic share one list. It is moved into nested,
  // which is moved into MetaData, so neither local may be read afterwards.
  Dynamic::List list = {Dynamic::Of(1.0), Dynamic::Of(std::string("two")), Dynamic::Of(true),
                        Dynamic()};
  Dynamic::Object nested = {{"list", Dynamic::Of(std::move(list))}};
  p.MetaData = {{"owner", Dynamic::Of(std::string("team-a"))},
                {"weight", Dynamic::Of(2.5)},
                {"nested", Dynamic::Of(std::move(nested))}};
  p.GraphQL = {{"api-graph", GraphAccessDefinition{}}};
  p.Smoothing = FullSmoothing();
  return p;
}

SessionState FullSession() {
  SessionState s;
  s.LastCheck = 1700000001;
  s.Allowance = 99.5;
  s.Rate = 100;
  s.Per = 60;
  s.ThrottleInterval = 1.5;
  s.ThrottleRetryLimit = 2;
  s.MaxQueryDepth = 5;
  // A fixed offset of 3600 seconds and half a second test the zone and the fraction: 23:13:20.5
  // local is 22:13:20.5 UTC, or 1700000000.5 in Unix time.
  s.DateCreated = base::Time::FromCivil(2023, 11, 14, 23, 13, 20, 500000000, 3600,
                                        base::Time::Zone::kFixed, "");
  s.Expires = 1800000000;
  s.QuotaMax = 1000;
  s.QuotaRenews = 1700086400;
  s.QuotaRemaining = 998;
  s.QuotaRenewalRate = 86400;
  s.AccessRights = {{"api-users", FullAccessDefinition()}};
  s.OrgID = "org-1";
  s.OauthClientID = "client-9";
  s.OauthKeys = {{"key-a", "token-a"}};
  s.Certificate = "cert-id-1";
  s.MtlsStaticCertificateBindings = {"cert-id-1", "cert-id-2"};
  s.BasicAuthData = BasicAuthData{"$2a$10$hash", HashType("bcrypt")};
  s.JWTData.Secret = "s3cr3t";
  s.HMACEnabled = true;
  s.EnableHTTPSignatureValidation = true;
  s.HmacSecret = "hmac-secret";
  s.RSACertificateId = "rsa-1";
  s.IsInactive = true;
  s.ApplyPolicyID = "gold-tier";
  s.ApplyPolicies = {"gold-tier", "silver"};
  s.DataExpires = 604800;
  // A whole number, a fraction and the smallest positive double, about 4.9e-324, test how numbers
  // are formatted.
  s.Monitor.TriggerLimits = {80, 95.5, std::numeric_limits<double>::denorm_min()};
  s.EnableDetailRecording = true;
  s.EnableDetailedRecording = true;
  s.MetaData = {{"tier", Dynamic::Of(std::string("gold"))}, {"count", Dynamic::Of(3.0)}};
  s.Tags = {"x", "portal-app-", "portal-org-acme"};
  s.Alias = "alice";
  s.LastUpdated = "1700000002";
  s.IdExtractorDeadline = 1700000100;
  s.SessionLifetime = 3600;
  s.PostExpiryAction = PostExpiryAction("retain");
  s.PostExpiryGracePeriod = 60;
  // Set although it is never encoded, so output that contains this text is wrong. The fields
  // keyHash, modified and isRestored keep their defaults.
  s.KeyID = "runtime-only";
  s.Smoothing = FullSmoothing();
  return s;
}

}  // namespace norq::gateway::user::testing
