// Decoding and encoding a list of 1,000 API definitions (nested records,
// lists, maps, free-form values; about 3 MB). tools/gobench/json writes the
// input file and times Go's encoding/json on the same records.
//
// bench-deps below is read by bench/CMakeLists.txt.
// bench-deps: norq::encoding_json
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/reflect.h"

namespace benchmodels {

using norq::base::Time;
using norq::reflect::Bytes;
using norq::reflect::Dynamic;
using norq::reflect::GoInt;
using norq::reflect::Map;
using norq::reflect::Slice;

// Times the JSON codec on a record type with many fields, whose structs are tied to JSON keys by
// the NORQ_RECORD lists. Input reads the file once, and Decoded turns it into records once,
// aborting unless encoding them again gives back exactly the same bytes. Both benchmarks go
// through Decoded before their timed loop, so no timing is reported for a codec that loses or
// reorders anything in this input. A change to a struct or its list therefore has to stay in step
// with the data file.
struct Auth {
  bool UseParam = false;
  std::string ParamName;
  bool UseCookie = false;
  std::string CookieName;
  std::string AuthHeaderName;
  bool UseCertificate = false;
};
// Pairs each member with its JSON key. A member missing here would be missing from the re-encoded
// text too, and the comparison in Decoded would stop the run if the input has that key.
NORQ_RECORD(Auth, "main", (UseParam, R"(json:"use_param")"), (ParamName, R"(json:"param_name")"),
            (UseCookie, R"(json:"use_cookie")"), (CookieName, R"(json:"cookie_name")"),
            (AuthHeaderName, R"(json:"auth_header_name")"),
            (UseCertificate, R"(json:"use_certificate")"));

// Nests a map of string lists (Paths) beside a flat string map (GlobalHeaders), so one record
// covers both container shapes.
struct VersionInfo {
  std::string Name;
  std::string Expires;
  Map<std::string, Slice<std::string>> Paths;
  bool UseExtendedPaths = false;
  Map<std::string, std::string> GlobalHeaders;
  int64_t GlobalSizeLimit = 0;
  std::string OverrideTarget;
};
NORQ_RECORD(VersionInfo, "main", (Name, R"(json:"name")"), (Expires, R"(json:"expires")"),
            (Paths, R"(json:"paths")"), (UseExtendedPaths, R"(json:"use_extended_paths")"),
            (GlobalHeaders, R"(json:"global_headers")"),
            (GlobalSizeLimit, R"(json:"global_size_limit")"),
            (OverrideTarget, R"(json:"override_target")"));

struct Proxy {
  bool PreserveHostHeader = false;
  std::string ListenPath;
  std::string TargetURL;
  bool DisableStripSlash = false;
  bool StripListenPath = false;
  bool EnableLoadBalancing = false;
  Slice<std::string> Targets;
  bool CheckHostAgainst = false;
};
// Two keys are not simply the member name in lower case: Targets is target_list and
// CheckHostAgainst is check_host_against_uptime_tests.
NORQ_RECORD(Proxy, "main", (PreserveHostHeader, R"(json:"preserve_host_header")"),
            (ListenPath, R"(json:"listen_path")"), (TargetURL, R"(json:"target_url")"),
            (DisableStripSlash, R"(json:"disable_strip_slash")"),
            (StripListenPath, R"(json:"strip_listen_path")"),
            (EnableLoadBalancing, R"(json:"enable_load_balancing")"),
            (Targets, R"(json:"target_list")"),
            (CheckHostAgainst, R"(json:"check_host_against_uptime_tests")"));

// Rate and Per are doubles while the quota fields are integers, so number conversion is exercised
// both ways.
struct RateLimit {
  double Rate = 0;
  double Per = 0;
  int64_t Quota = 0;
  int64_t Renews = 0;
  bool Disabled = false;
};
// The JSON side has longer names than the members: Quota is quota_max, Renews is
// quota_renewal_rate and Disabled is disable_rate_limit.
NORQ_RECORD(RateLimit, "main", (Rate, R"(json:"rate")"), (Per, R"(json:"per")"),
            (Quota, R"(json:"quota_max")"), (Renews, R"(json:"quota_renewal_rate")"),
            (Disabled, R"(json:"disable_rate_limit")"));

using Free = Map<std::string, Dynamic>;

// The wide outer record, one per list element. Members with a built-in type start at false or
// zero, so a key absent from the input leaves a defined value rather than an indeterminate one.
struct APIDef {
  std::string ID, Name, Slug;
  // GoInt rather than int64_t, so the field has a type of its own that stands for Go's int.
  GoInt ListenPort = 0;
  std::string Protocol;
  bool EnableProxyProtocol = false;
  std::string APIID, OrgID;
  bool UseKeylessAccess = false, UseOauth2 = false, UseOpenID = false;
  Free OpenIDOptions;
  bool StripAuthData = false;
  // The type is qualified because the member has the same name: within this struct a plain Auth
  // means the member, which would also break the AuthConfigs line below. Proxy further down needs
  // the same.
  benchmodels::Auth Auth;
  Map<std::string, benchmodels::Auth> AuthConfigs;
  bool UseBasicAuth = false, EnableJWT = false;
  std::string JWTSigningMethod, JWTSource, JWTIdentityBaseField, JWTClientIDBaseField,
      JWTPolicyFieldName;
  uint64_t JWTExpiresAtValidationSkew = 0;
  Map<std::string, std::string> NotificationsDetails;
  bool EnableSignatureChecking = false;
  double HmacAllowedClockSkew = 0;
  Slice<std::string> HmacAllowedAlgorithms;
  std::string BaseIdentityProvidedBy;
  Map<std::string, std::string> VersionDefinition;
  Map<std::string, VersionInfo> VersionData;
  benchmodels::Proxy Proxy;
  bool DisableRateLimit = false, DisableQuota = false;
  Slice<std::string> CustomMiddleware;
  Free CacheOptions;
  int64_t SessionLifetime = 0;
  bool Active = false, Internal = false;
  Map<std::string, std::string> AuthProvider;
  bool EnableBatchRequestSupport = false, EnableIpWhiteListing = false;
  Slice<std::string> AllowedIPs;
  bool EnableIpBlacklisting = false;
  Slice<std::string> BlacklistedIPs;
  bool DontSetQuotasOnCreate = false;
  int64_t ExpireAnalyticsAfter = 0;
  // A list of free-form maps: the values are Dynamic, so their types are known only from the JSON
  // text being decoded.
  Slice<Free> ResponseProcessors;
  Free CORS;
  std::string Domain;
  Slice<std::string> Certificates;
  bool DoNotTrack = false;
  Slice<std::string> Tags;
  bool EnableContextVars = false;
  Free ConfigData;
  Slice<std::string> TagHeaders;
  RateLimit GlobalRateLimit;
  bool StripAuthCookie = false, IsOAS = false;
  std::string Expiration;
  Time DateCreated;
  Bytes Raw;
  // The width matters for the byte comparison in Decoded: a float holding 0.1 that is widened to
  // double reads 0.10000000149011612, so it has to be printed with float precision to come out as
  // 0.1 again.
  float Weight = 0;
  int32_t Score = 0;
};
// ID and Expiration are the only entries with omitempty, so these two keys vanish when the string
// is empty, while the others are written even for empty or zero values. Several keys cannot be
// guessed from the member: UseKeylessAccess is use_keyless, JWTClientIDBaseField is
// jwt_client_base_field, VersionDefinition is definition, and CORS stays in capitals.
NORQ_RECORD(APIDef, "main", (ID, R"(json:"id,omitempty")"), (Name, R"(json:"name")"),
            (Slug, R"(json:"slug")"), (ListenPort, R"(json:"listen_port")"),
            (Protocol, R"(json:"protocol")"),
            (EnableProxyProtocol, R"(json:"enable_proxy_protocol")"), (APIID, R"(json:"api_id")"),
            (OrgID, R"(json:"org_id")"), (UseKeylessAccess, R"(json:"use_keyless")"),
            (UseOauth2, R"(json:"use_oauth2")"), (UseOpenID, R"(json:"use_openid")"),
            (OpenIDOptions, R"(json:"openid_options")"),
            (StripAuthData, R"(json:"strip_auth_data")"), (Auth, R"(json:"auth")"),
            (AuthConfigs, R"(json:"auth_configs")"), (UseBasicAuth, R"(json:"use_basic_auth")"),
            (EnableJWT, R"(json:"enable_jwt")"), (JWTSigningMethod, R"(json:"jwt_signing_method")"),
            (JWTSource, R"(json:"jwt_source")"),
            (JWTIdentityBaseField, R"(json:"jwt_identity_base_field")"),
            (JWTClientIDBaseField, R"(json:"jwt_client_base_field")"),
            (JWTPolicyFieldName, R"(json:"jwt_policy_field_name")"),
            (JWTExpiresAtValidationSkew, R"(json:"jwt_expires_at_validation_skew")"),
            (NotificationsDetails, R"(json:"notifications")"),
            (EnableSignatureChecking, R"(json:"enable_signature_checking")"),
            (HmacAllowedClockSkew, R"(json:"hmac_allowed_clock_skew")"),
            (HmacAllowedAlgorithms, R"(json:"hmac_allowed_algorithms")"),
            (BaseIdentityProvidedBy, R"(json:"base_identity_provided_by")"),
            (VersionDefinition, R"(json:"definition")"), (VersionData, R"(json:"version_data")"),
            (Proxy, R"(json:"proxy")"), (DisableRateLimit, R"(json:"disable_rate_limit")"),
            (DisableQuota, R"(json:"disable_quota")"),
            (CustomMiddleware, R"(json:"custom_middleware")"),
            (CacheOptions, R"(json:"cache_options")"),
            (SessionLifetime, R"(json:"session_lifetime")"), (Active, R"(json:"active")"),
            (Internal, R"(json:"internal")"), (AuthProvider, R"(json:"auth_provider")"),
            (EnableBatchRequestSupport, R"(json:"enable_batch_request_support")"),
            (EnableIpWhiteListing, R"(json:"enable_ip_whitelisting")"),
            (AllowedIPs, R"(json:"allowed_ips")"),
            (EnableIpBlacklisting, R"(json:"enable_ip_blacklisting")"),
            (BlacklistedIPs, R"(json:"blacklisted_ips")"),
            (DontSetQuotasOnCreate, R"(json:"dont_set_quota_on_create")"),
            (ExpireAnalyticsAfter, R"(json:"expire_analytics_after")"),
            (ResponseProcessors, R"(json:"response_processors")"), (CORS, R"(json:"CORS")"),
            (Domain, R"(json:"domain")"), (Certificates, R"(json:"certificates")"),
            (DoNotTrack, R"(json:"do_not_track")"), (Tags, R"(json:"tags")"),
            (EnableContextVars, R"(json:"enable_context_vars")"),
            (ConfigData, R"(json:"config_data")"), (TagHeaders, R"(json:"tag_headers")"),
            (GlobalRateLimit, R"(json:"global_rate_limit")"),
            (StripAuthCookie, R"(json:"strip_auth_cookie")"), (IsOAS, R"(json:"is_oas")"),
            (Expiration, R"(json:"expiration,omitempty")"), (DateCreated, R"(json:"date_created")"),
            (Raw, R"(json:"raw")"), (Weight, R"(json:"weight")"), (Score, R"(json:"score")"));

}  // namespace benchmodels

namespace {

namespace json = norq::encoding::json;
using Records = norq::reflect::Slice<benchmodels::APIDef>;

// The static is filled on the first call, and later calls return the same string, so file reading
// stays out of the timed loops as long as a benchmark calls this beforehand. A file that cannot be
// opened yields an empty string here without a message; the failure surfaces in Decoded, since
// empty text is not valid JSON.
const std::string& Input() {
  static const std::string data = [] {
    // Binary mode keeps line endings untouched, which both the byte comparison and the throughput
    // figures depend on.
    std::ifstream in(std::string(NORQ_BENCH_DATA_DIR) + "/json_bench_records.json",
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return data;
}

// Decodes once and checks the result before handing it out. The records are shared by reference,
// so callers get them as const.
const Records& Decoded() {
  static const Records recs = [] {
    Records r;
    if (norq::base::Error err = json::Unmarshal(Input(), &r)) {
      fprintf(stderr, "decode: %s\n", err.Message().c_str());
      abort();
    }
    std::string again;
    // An encoding error and a mere difference in the text end in the same message and the same
    // abort.
    if (norq::base::Error err = json::Marshal(r, &again); err || again != Input()) {
      fprintf(stderr, "re-encoding differs from Go's output\n");
      abort();
    }
    return r;
  }();
  return recs;
}

void BM_DecodeRecords(benchmark::State& state) {
  const std::string& data = Input();
  // Called for its check alone; the result is not used. It runs before the loop, so the extra
  // decoding and encoding are not timed.
  Decoded();
  for (auto _ : state) {
    // A fresh list each round means that decoding starts from empty records, without storage left
    // from the round before. Its destruction falls inside the timed loop as well.
    Records r;
    norq::base::Error err = json::Unmarshal(data, &r);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(r);
  }
  // Input bytes times rounds, reported by the library as bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

void BM_EncodeRecords(benchmark::State& state) {
  const Records& r = Decoded();
  // Declared outside the loop, so one string serves all rounds, unlike the list in the decoding
  // benchmark.
  std::string out;
  for (auto _ : state) {
    norq::base::Error err = json::Marshal(r, &out);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(out);
  }
  // The input's size can stand for the output's because Decoded has shown the two texts to be
  // equal. Both benchmarks thus count the same bytes per round, and their throughput can be
  // compared directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Input().size()));
}
BENCHMARK(BM_EncodeRecords)->Unit(benchmark::kMillisecond);

}  // namespace
