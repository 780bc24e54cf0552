// The names of the RPC functions, as gateways send them on the wire: the
// bridge registers its handlers under them, and its own hybrid analytics
// client (and the test stand-ins of a control plane) call them by them.
// The misspelt "IncrememntWithExpire" is the name gateways use.
#pragma once

namespace norq::rpcnames {

inline constexpr char kLogin[] = "Login";
inline constexpr char kLoginWithGroup[] = "LoginWithGroup";
inline constexpr char kDisconnect[] = "Disconnect";
inline constexpr char kPing[] = "Ping";

inline constexpr char kGetKey[] = "GetKey";
inline constexpr char kSetKey[] = "SetKey";
inline constexpr char kGetExp[] = "GetExp";
inline constexpr char kGetKeys[] = "GetKeys";
inline constexpr char kDeleteKey[] = "DeleteKey";
inline constexpr char kDeleteRawKey[] = "DeleteRawKey";
inline constexpr char kGetKeysAndValues[] = "GetKeysAndValues";
inline constexpr char kGetKeysAndValuesWithFilter[] = "GetKeysAndValuesWithFilter";
inline constexpr char kDeleteKeys[] = "DeleteKeys";
inline constexpr char kDecrement[] = "Decrement";
inline constexpr char kIncrememntWithExpire[] = "IncrememntWithExpire";
inline constexpr char kAppendToSet[] = "AppendToSet";
inline constexpr char kSetRollingWindow[] = "SetRollingWindow";

inline constexpr char kGetApiDefinitions[] = "GetApiDefinitions";
inline constexpr char kGetClientIdPs[] = "GetClientIdPs";
inline constexpr char kGetClientIdP[] = "GetClientIdP";
inline constexpr char kGetPolicies[] = "GetPolicies";

inline constexpr char kPurgeAnalyticsData[] = "PurgeAnalyticsData";
inline constexpr char kPurgeAnalyticsDataAggregated[] = "PurgeAnalyticsDataAggregated";
inline constexpr char kPurgeAnalyticsDataMCP[] = "PurgeAnalyticsDataMCP";
inline constexpr char kPurgeAnalyticsDataMCPAggregated[] = "PurgeAnalyticsDataMCPAggregated";

inline constexpr char kCheckReload[] = "CheckReload";
inline constexpr char kCheckIdPReload[] = "CheckIdPReload";
inline constexpr char kGetKeySpaceUpdate[] = "GetKeySpaceUpdate";
inline constexpr char kGetGroupKeySpaceUpdate[] = "GetGroupKeySpaceUpdate";

}  // namespace norq::rpcnames
