/*
 * Turns an event kind and its decoded data into a KeyspacePlan. PlanKeySpaceOperation checks Org
 * first, drops create events when the sync worker is off, and then passes the event to one planner
 * per family of kinds. Apart from the user-key reset, the planners read their text through Fields,
 * which marks the plan malformed at the first bad field. Each planner sets kWrite as its last
 * step, so an early return never leaves a plan that asks for writes.
 */
#include "storage/fanout/keyspace_plan.h"

#include <array>

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "logger/mask.h"
#include "reflect/go_format.h"
#include "storage/fanout/events.h"

namespace norq::storage::fanout {
namespace {

namespace json = norq::encoding::json;
using Object = reflect::Dynamic::Object;
using Level = logger::Level;
using Outcome = KeyspacePlan::Outcome;

// Kinds are matched by exact, case-sensitive text. The "hashed_" prefix also matters by itself:
// PlanKeyEvent tests for it, so a hashed kind renamed without it would be planned as a raw key.
constexpr char kKeyCreate[] = "key_event.create";
constexpr char kKeyUpdate[] = "key_event.update";
constexpr char kKeyDelete[] = "key_event.delete";
constexpr char kHashedCreate[] = "hashed_key_event.create";
constexpr char kHashedUpdate[] = "hashed_key_event.update";
constexpr char kHashedDelete[] = "hashed_key_event.delete";
constexpr char kRevokeToken[] = "revoke_token_event";
constexpr char kRevokeAllTokens[] = "revoke_all_tokens_event";
constexpr char kUserKeyReset[] = "user_key_event.reset";
constexpr char kCertCreate[] = "certificate_event.create";
constexpr char kCertDelete[] = "certificate_event.delete";
constexpr char kOAuthCreate[] = "oauth_client_event.create";
constexpr char kOAuthUpdate[] = "oauth_client_event.update";
constexpr char kOAuthDelete[] = "oauth_client_event.delete";

constexpr char kKeyAddedToGroup[] = "---- Key added to group (";
constexpr char kRevokeAddedToGroup[] = "---- revoke token added to group (";

// The text fields of an event's data, checked before anything is written.
class Fields {
 public:
  Fields(const std::string& kind, const Object& data) : kind_(kind), data_(data) {}

  // A required text field; false (and the plan marked malformed) when it is
  // missing or not text.
  bool Require(const char* name, std::string* out, KeyspacePlan* plan) const {
    // Empty text still counts as present, so a "Key" of "" passes this check.
    if (Lookup(name, out) == kText) return true;
    Malformed(name, plan);
    return false;
  }
  // An optional text field: true when it is absent (out untouched) or text.
  bool Optional(const char* name, std::optional<std::string>* out, KeyspacePlan* plan) const {
    std::string value;
    switch (Lookup(name, &value)) {
      case kAbsent:
        return true;
      case kText:
        *out = std::move(value);
        return true;
      case kOther:
        break;
    }
    Malformed(name, plan);
    return false;
  }

 private:
  // kOther covers JSON null as well as numbers and booleans, so an optional field sent as null
  // makes the event malformed instead of counting as absent.
  enum Found { kAbsent, kText, kOther };
  Found Lookup(const char* name, std::string* out) const {
    auto it = data_.find(name);
    if (it == data_.end()) return kAbsent;
    const std::string* text = it->second.As<std::string>();
    if (!text) return kOther;
    *out = *text;
    return kText;
  }
  // Callers chain their checks with ||, so the first bad field stops the rest and is the one named
  // in the error.
  void Malformed(const char* name, KeyspacePlan* plan) const {
    plan->outcome = Outcome::kMalformed;
    plan->error =
        base::Sprintf("Malformed keyspace event %q: field %q must be present as text", kind_, name);
  }

  // Both members are references, so the kind and the data must outlive this object.
  // PlanKeySpaceOperation meets this by building it over its own arguments and using it only
  // within the call.
  const std::string& kind_;
  const Object& data_;
};

// The data as JSON with the named secret masked, for the revoke events'
// log lines.
std::string MaskedDataText(const Object& data, const char* secret) {
  // Masking works on a copy, so the event's own data keeps its real value. A secret that is
  // missing or not text is left as it is.
  Object copy = data;
  if (auto it = copy.find(secret); it != copy.end()) {
    if (const std::string* text = it->second.As<std::string>()) {
      it->second = reflect::Dynamic::Of(logger::MaskKey(*text));
    }
  }
  std::string out;
  // A failed encode gives an empty object, so the note is still written without partial text.
  if (json::Marshal(copy, &out)) return "{}";
  return out;
}

// Leaves group_set unset when the event names no group, which sends the handler to the
// organisation's list of groups. Org "o" with Group "g1" gives "o.g1". An empty Group still counts
// as named and gives "o.".
void TargetGroup(const std::string& org, const std::optional<std::string>& group,
                 KeyspacePlan* plan) {
  if (group) plan->group_set = org + "." + *group;
}

// Plans the same members for the organisation and the group backlogs. An update of "k1" gives "k1"
// and "k1:resetQuota"; with suppressReset "1" it gives just "k1". Naming a Group narrows the group
// sets but leaves the organisation backlog as it is.
void PlanKeyEvent(const std::string& kind, const Fields& f, const KeyspaceFlags& flags,
                  KeyspacePlan* plan) {
  std::string key;
  std::optional<std::string> suppress, group;
  if (!f.Require("Key", &key, plan) || !f.Optional("suppressReset", &suppress, plan) ||
      !f.Optional("Group", &group, plan)) {
    return;
  }
  const bool hashed = kind.rfind("hashed_", 0) == 0;
  // Only the exact text "1" suppresses the reset, so "true" does not; the revoke events' Hashed
  // field is looser and goes through TruthyText. Create events never ask for a quota reset.
  const bool suppressed =
      (suppress && *suppress == "1") || kind == kKeyCreate || kind == kHashedCreate;
  // The hashed tag goes on the first member alone, so an update of hashed key "h1" gives
  // "h1:hashed" and "h1:resetQuota".
  const std::string first = hashed ? key + ":hashed" : key;
  plan->org_members = {first};
  if (!suppressed) plan->org_members.push_back(key + ":resetQuota");
  plan->group_members = plan->org_members;
  TargetGroup(plan->org, group, plan);
  plan->notes.emplace_back(Level::kInfo, hashed ? "-- Keyspace event is destructive (hashed)"
                                                : "-- Keyspace event is destructive");
  if (!hashed) {
    plan->group_log_head = kKeyAddedToGroup;
  } else if (group) {
    plan->group_log_head = "---- Hashed key added only to group (";
  } else {
    plan->group_log_head = "---- Hashed key added to group (";
  }
  // A hashed key is a digest, but it still identifies a session: shown
  // like any other key.
  plan->group_log_tail = logger::ShownKey(key, flags.enable_key_logging);
  plan->outcome = Outcome::kWrite;
}

// Group is not read for this kind, so the member goes to every group of the organisation. A hashed
// refresh token "tok" for API "a" becomes "tok#hashed:a:oAuthRevokeRefreshToken".
void PlanRevokeToken(const Object& data, const Fields& f, KeyspacePlan* plan) {
  std::string api, hint, token;
  std::optional<std::string> hashed_text;
  if (!f.Require("ApiID", &api, plan) || !f.Require("TokenTypeHint", &hint, plan) ||
      !f.Require("Token", &token, plan) || !f.Optional("Hashed", &hashed_text, plan)) {
    return;
  }
  plan->notes.emplace_back(Level::kInfo,
                           "detected revoke token event: " + MaskedDataText(data, "Token"));
  const std::string tag = hashed_text && TruthyText(*hashed_text) ? "#hashed" : "";
  std::string suffix = ":oAuthRevokeToken";
  // The hint is compared exactly. Other text, such as "ACCESS_TOKEN", keeps the general
  // ":oAuthRevokeToken" suffix and is not an error.
  if (hint == "access_token") suffix = ":oAuthRevokeAccessToken";
  if (hint == "refresh_token") suffix = ":oAuthRevokeRefreshToken";
  // The member and its log line share this tail, so they differ only in how the token is shown.
  // The token is masked whatever the key logging flag says.
  const std::string rest = tag + ":" + api + suffix;
  plan->org_members = {token + rest};
  plan->group_members = plan->org_members;
  plan->group_log_head = kRevokeAddedToGroup;
  plan->group_log_tail = logger::MaskKey(token) + rest;
  plan->outcome = Outcome::kWrite;
}

// Like a single revoke, this goes to every group of the organisation. The member holds the secret
// as sent, for example "a:c:s:revoke_all_tokens", while the log tail is built separately with the
// secret masked. A change to the member's layout has to be made in both strings.
void PlanRevokeAll(const Object& data, const Fields& f, KeyspacePlan* plan) {
  std::string api, client, secret;
  if (!f.Require("ApiID", &api, plan) || !f.Require("ClientID", &client, plan) ||
      !f.Require("ClientSecret", &secret, plan)) {
    return;
  }
  plan->notes.emplace_back(
      Level::kInfo, "detected revoke all tokens event:" + MaskedDataText(data, "ClientSecret"));
  plan->org_members = {api + ":" + client + ":" + secret + ":revoke_all_tokens"};
  plan->group_members = plan->org_members;
  plan->group_log_head = kRevokeAddedToGroup;
  plan->group_log_tail = api + ":" + client + ":" + logger::MaskKey(secret) + ":revoke_all_tokens";
  plan->outcome = Outcome::kWrite;
}

// Encodes the data back to JSON and decodes it into UserKeyResetData, so that decoder's rules
// apply in place of those in Fields: names match without regard to case, and missing keys become
// empty text. Data with Org alone therefore still plans the member ".:UserKeyReset". No
// organisation members are set, and group_log_head stays empty, which keeps the handler from
// writing a line per group.
void PlanUserKeyReset(const reflect::Dynamic& data, KeyspacePlan* plan) {
  plan->notes.emplace_back(Level::kInfo, "detected UserKeyEventReset event");
  std::string text;
  if (base::Error err = json::Marshal(data, &text)) {
    plan->outcome = Outcome::kMalformed;
    plan->error = "Error marshalling UserKeyReset data";
    // The handler attaches this cause to the log line, so the decoder's own message is kept beside
    // the fixed text.
    plan->cause = err;
    return;
  }
  UserKeyResetData reset;
  if (base::Error err = json::Unmarshal(text, &reset)) {
    plan->outcome = Outcome::kMalformed;
    plan->error = "Error unmarshalling UserKeyReset data";
    plan->cause = err;
    return;
  }
  plan->migrate = true;
  plan->old_key = reset.OldKey;
  plan->new_key = reset.NewKey;
  plan->group_members = {reset.OldKey + "." + reset.NewKey + ":" + NoticeUserKeyReset};
  plan->outcome = Outcome::kWrite;
}

// The organisation backlog gets the bare certificate id, while the groups get the id with a word
// for what happened: "c1" against "c1:CertificateRemoved". Only a removal names a cache entry to
// drop.
void PlanCertificate(const std::string& kind, const Object& data, const Fields& f,
                     KeyspacePlan* plan) {
  std::string cert;
  std::optional<std::string> group;
  if (!f.Require("certId", &cert, plan) || !f.Optional("Group", &group, plan)) return;
  const bool removed = kind == kCertDelete;
  const std::string word = removed ? "CertificateRemoved" : "CertificateAdded";
  plan->notes.emplace_back(Level::kInfo, "detected cert event: " + word);
  plan->notes.emplace_back(Level::kDebug, base::Sprintf("event metadata: %v", data));
  if (removed) plan->uncache = "cert-raw-" + cert;
  plan->org_members = {cert};
  plan->group_members = {cert + ":" + word};
  TargetGroup(plan->org, group, plan);
  plan->group_log_head = kKeyAddedToGroup;
  plan->group_log_tail = plan->group_members.front();
  plan->outcome = Outcome::kWrite;
}

// The organisation backlog gets the client id alone, and the groups get API, client and
// organisation joined by dots, as in "a.c.o:OauthClientAdded". These events spell the field
// "ApiId", unlike the "ApiID" of the revoke events, and the lookup is case-sensitive.
void PlanOAuthClient(const std::string& kind, const Fields& f, KeyspacePlan* plan) {
  std::string api, client;
  std::optional<std::string> group;
  if (!f.Require("ApiId", &api, plan) || !f.Require("ClientId", &client, plan) ||
      !f.Optional("Group", &group, plan)) {
    return;
  }
  plan->notes.emplace_back(Level::kInfo, "event:" + kind);
  // The added wording is the default, so another kind routed here would be reported as an added
  // client unless it gets a line of its own.
  std::string word = "OauthClientAdded";
  if (kind == kOAuthUpdate) word = "OauthClientUpdated";
  if (kind == kOAuthDelete) word = "OauthClientRemoved";
  plan->org_members = {client};
  plan->group_members = {api + "." + client + "." + plan->org + ":" + word};
  TargetGroup(plan->org, group, plan);
  plan->group_log_head = kKeyAddedToGroup;
  plan->group_log_tail = plan->group_members.front();
  plan->outcome = Outcome::kWrite;
}

bool IsOneOf(const std::string& kind, std::initializer_list<const char*> kinds) {
  for (const char* k : kinds) {
    if (kind == k) return true;
  }
  return false;
}

}  // namespace

// Compares whole text without trimming or folding case, so " true" and "tRUE" are both false.
bool TruthyText(const std::string& text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  return false;
}

KeyspacePlan PlanKeySpaceOperation(const std::string& kind, const reflect::Dynamic& data,
                                   const KeyspaceFlags& flags) {
  KeyspacePlan plan;
  // As gives null when the data is not an object, so arrays and plain text end in the same
  // malformed result as a missing Org.
  const Object* object = data.As<Object>();
  const std::string* org = nullptr;
  if (object) {
    if (auto it = object->find("Org"); it != object->end()) org = it->second.As<std::string>();
  }
  // Org is checked before the kind, so even an unknown kind is malformed without it.
  if (!org) {
    plan.outcome = Outcome::kMalformed;
    plan.error = base::Sprintf(
        "Malformed keyspace event %q: data must be an object with \"Org\" as text", kind);
    return plan;
  }
  plan.org = *org;
  // The plan still has its default outcome, kDrop, here. The other fields have not been checked
  // yet, so a create event with a bad Key is also dropped silently while the sync worker is off.
  if (!flags.sync_worker_enabled &&
      IsOneOf(kind, {kKeyCreate, kHashedCreate, kCertCreate, kOAuthCreate})) {
    return plan;
  }
  const Fields fields(kind, *object);
  if (IsOneOf(kind,
              {kKeyCreate, kKeyUpdate, kKeyDelete, kHashedCreate, kHashedUpdate, kHashedDelete})) {
    PlanKeyEvent(kind, fields, flags, &plan);
  } else if (kind == kRevokeToken) {
    PlanRevokeToken(*object, fields, &plan);
  } else if (kind == kRevokeAllTokens) {
    PlanRevokeAll(*object, fields, &plan);
  } else if (kind == kUserKeyReset) {
    // With rotation off the plan stays at kDrop with no notes, so the event leaves no trace beyond
    // the handler's first log line.
    if (flags.enable_key_rotation) PlanUserKeyReset(data, &plan);
  } else if (IsOneOf(kind, {kCertCreate, kCertDelete})) {
    PlanCertificate(kind, *object, fields, &plan);
  } else if (IsOneOf(kind, {kOAuthCreate, kOAuthUpdate, kOAuthDelete})) {
    PlanOAuthClient(kind, fields, &plan);
  } else {
    plan.outcome = Outcome::kIgnored;
    plan.notes.emplace_back(Level::kInfo, "-- Keyspace event can be ignored, was: " + kind);
  }
  return plan;
}

}  // namespace norq::storage::fanout
