// The Set facade's operations.
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

// SADD's count of new members is dropped, so adding a member that is already present also
// succeeds.
base::Error RedisV9::AddMember(const base::Context& ctx, const std::string& key,
                               const std::string& member) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  return Do(ctx, {"SADD", key, member}, &r);
}

// The result is false on every error path, so a caller must look at the error to tell "not a
// member" from a failed call. SISMEMBER answers 1 or 0.
base::Error RedisV9::IsMember(const base::Context& ctx, const std::string& key,
                              const std::string& member, bool* is_member) {
  *is_member = false;
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"SISMEMBER", key, member}, &r)) return err;
  *is_member = r.integer == 1;
  return base::Error();
}

// Redis answers SCARD with 0 for a key that does not exist, so a missing set and an empty one look
// the same here.
base::Error RedisV9::Size(const base::Context& ctx, const std::string& key, int64_t* size) {
  *size = 0;
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"SCARD", key}, &r)) return err;
  *size = r.integer;
  return base::Error();
}

// The vector is cleared before the key is checked, so old contents are gone even on failure.
// SMEMBERS gives no particular order.
base::Error RedisV9::Members(const base::Context& ctx, const std::string& key,
                             std::vector<std::string>* members) {
  members->clear();
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"SMEMBERS", key}, &r)) return err;
  for (redis::Reply& m : r.elements) members->push_back(std::move(m.str));
  return base::Error();
}

// As in AddMember, the count in the reply is dropped: removing an absent member is no error.
base::Error RedisV9::RemoveMember(const base::Context& ctx, const std::string& key,
                                  const std::string& member) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  return Do(ctx, {"SREM", key, member}, &r);
}

}  // namespace norq::temporal::internal::redisv9
