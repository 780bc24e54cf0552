// The key-store functions of the RPC table: reads and writes of the
// gateway's keys in the unprefixed Redis namespace, behind client
// authentication. Writes of API tokens and certificates are refused. Reads
// and writes of the bridge's own keys (key_namespaces.h) are refused too,
// and listings leave them out. Keys of organisations other than the
// caller's (storage/key_owner.h: by name, by key session or by value, and
// the bridge's own TLS certificates) read as missing keys, listings leave
// them out, and writes and deletes of them are refused, as are writes of a
// value that names another organisation. Listings are bounded
// (storage/key_listing.h). "GetKey" of a "cert-" key answers the
// certificate decrypted and re-encoded as PEM, cached.
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/error.h"
#include "models/keys_values_pair.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"
#include "reflect/slice.h"

namespace norq::dispatcher {

inline constexpr char kUnauthorizedWrite[] = "Unauthorized upstream write detected!";
inline constexpr char kWriteAPITokens[] = "write dissallowed for API Tokens";
inline constexpr char kWriteAPICertificates[] = "write dissallowed for API Certificates";
inline constexpr char kWriteInternalKeys[] = "write dissallowed for internal keys";
inline constexpr char kReadInternalKeys[] = "read dissallowed for internal keys";
inline constexpr char kWriteOtherOrgKeys[] = "write dissallowed for another organisation's keys";
inline constexpr char kDeleteTokens[] = "Write dissallowed for API Tokens and oauth clients";
inline constexpr char kNotSupportedInputType[] = "not supported input type";
inline constexpr char kUnsupportedInputType[] = "unsupported input type";
inline constexpr char kCertPrefix[] = "cert-";

using KeysValues = reflect::Ptr<models::KeysValuesPair>;
using TextList = reflect::Slice<std::string>;

std::pair<std::string, base::Error> GetKey(const std::string& client_id, const std::string& key);
base::Error SetKey(const std::string& client_id, const reflect::Dynamic& request);
std::pair<int64_t, base::Error> GetExp(const std::string& client_id, const std::string& key);
std::pair<TextList, base::Error> GetKeys(const std::string& client_id, const std::string& filter);
std::pair<bool, base::Error> DeleteKey(const std::string& client_id, const std::string& key);
std::pair<bool, base::Error> DeleteRawKey(const std::string& client_id, const std::string& key);
std::pair<KeysValues, base::Error> GetKeysAndValues(const std::string& client_id,
                                                    const std::string& unused);
std::pair<KeysValues, base::Error> GetKeysAndValuesWithFilter(const std::string& client_id,
                                                              const std::string& filter);
std::pair<bool, base::Error> DeleteKeys(const std::string& client_id, const TextList& keys);
base::Error Decrement(const std::string& client_id, const std::string& key);
std::pair<int64_t, base::Error> IncrememntWithExpire(const std::string& client_id,
                                                     const reflect::Dynamic& request);
base::Error AppendToSet(const std::string& client_id, const reflect::Dynamic& request);
std::pair<reflect::GoInt, base::Error> SetRollingWindow(const std::string& client_id,
                                                        const reflect::Dynamic& request);

// stringContains: whether any of needles occurs anywhere in text.
bool stringContains(const std::string& text, std::initializer_list<std::string_view> needles);

// The refusal of a write into or a read of the bridge's own namespaces,
// or no error; stored_key is the key as the store holds it.
base::Error internalKeyWrite(const std::string& stored_key);
base::Error internalKeyRead(const std::string& stored_key);

}  // namespace norq::dispatcher
