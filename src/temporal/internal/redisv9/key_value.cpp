// The single-key operations of KeyValue.
#include <strings.h>

#include "redis/errors.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

namespace {

// The server's text when INCR or DECR meets a stored value that doesn't parse as a 64-bit integer.
// Going past the range by counting produces a different text and so isn't matched.
constexpr std::string_view kNotInteger = "ERR value is not an integer or out of range";

// The client's expiry arguments: EX in seconds, or PX in milliseconds when
// the duration is not a whole number of seconds (under a millisecond: 1).
void AppendExpiry(redis::Command* cmd, base::Duration ttl) {
  // Callers pass only positive durations: zero would come out as EX 0, which the server rejects.
  const int64_t ns = ttl.Nanoseconds();
  // For example, 2 s becomes EX 2, 1500 ms becomes PX 1500, and 500 microseconds becomes PX 1
  // rather than an invalid PX 0.
  if (ns % base::kSecond.Nanoseconds() != 0) {
    const int64_t ms = ns < base::kMillisecond.Nanoseconds() ? 1 : ttl.Milliseconds();
    cmd->insert(cmd->end(), {"PX", std::to_string(ms)});
  } else {
    cmd->insert(cmd->end(), {"EX", std::to_string(ns / base::kSecond.Nanoseconds())});
  }
}

// EXPIRE's seconds: a positive duration under one second counts as 1.
int64_t ExpireSeconds(base::Duration ttl) {
  // The division truncates, so 2.9 s gives 2. Zero and negative durations give zero or less, on
  // which EXPIRE deletes the key; rounding 300 ms up to 1 keeps a short expiry from doing the
  // same.
  const int64_t ns = ttl.Nanoseconds();
  if (ns > 0 && ns < base::kSecond.Nanoseconds()) return 1;
  return ns / base::kSecond.Nanoseconds();
}

// Compares the whole text without regard to case. The size test comes first, so a longer error
// that merely starts the same way doesn't match.
bool IsNotInteger(const base::Error& err) {
  const std::string text = err.Message();
  return text.size() == kNotInteger.size() &&
         strncasecmp(text.data(), kNotInteger.data(), kNotInteger.size()) == 0;
}

}  // namespace

base::Error RedisV9::Get(const base::Context& ctx, const std::string& key, std::string* value) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"GET", key}, &r)) return err;
  // A nil reply means no such key; a stored empty string is a success with an empty value.
  if (r.IsNil()) return temperr::KeyNotFound;
  *value = std::move(r.str);
  return base::Error();
}

base::Error RedisV9::Set(const base::Context& ctx, const std::string& key, const std::string& value,
                         base::Duration ttl) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Command cmd{"SET", key, value};
  // Without a positive ttl a plain SET goes out, which also drops any expiry the key had.
  if (ttl.Nanoseconds() > 0) AppendExpiry(&cmd, ttl);
  redis::Reply r;
  return Do(ctx, cmd, &r);
}

// The count in the reply is ignored, so deleting an absent key succeeds.
base::Error RedisV9::Delete(const base::Context& ctx, const std::string& key) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  return Do(ctx, {"DEL", key}, &r);
}

// The server counts an absent key as 0, so the first call yields 1.
base::Error RedisV9::Increment(const base::Context& ctx, const std::string& key, int64_t* value) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  base::Error err = Do(ctx, {"INCR", key}, &r);
  if (err) {
    *value = 0;
    // Only the not-an-integer error becomes KeyMisstype; others, such as a key holding a list,
    // pass through unchanged.
    return IsNotInteger(err) ? temperr::KeyMisstype : err;
  }
  *value = r.integer;
  return base::Error();
}

base::Error RedisV9::Decrement(const base::Context& ctx, const std::string& key, int64_t* value) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  base::Error err = Do(ctx, {"DECR", key}, &r);
  // Zero is also a valid count, so callers must look at the error to tell the two apart.
  if (err) {
    *value = 0;
    return IsNotInteger(err) ? temperr::KeyMisstype : err;
  }
  *value = r.integer;
  return base::Error();
}

// EXPIRE answers 0 for an absent key, but the reply isn't read, so that case succeeds too.
base::Error RedisV9::Expire(const base::Context& ctx, const std::string& key, base::Duration ttl) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  return Do(ctx, {"EXPIRE", key, std::to_string(ExpireSeconds(ttl))}, &r);
}

// Passes on the server's seconds, with -1 for a key without expiry and -2 for an absent key; an
// empty key gets the same -2 along with its error.
base::Error RedisV9::TTL(const base::Context& ctx, const std::string& key, int64_t* ttl) {
  if (key.empty()) {
    *ttl = -2;
    return temperr::KeyEmpty;
  }
  redis::Reply r;
  if (base::Error err = Do(ctx, {"TTL", key}, &r)) return err;
  *ttl = r.integer;
  return base::Error();
}

base::Error RedisV9::Exists(const base::Context& ctx, const std::string& key, bool* exists) {
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"EXISTS", key}, &r)) return err;
  *exists = r.integer > 0;
  return base::Error();
}

base::Error RedisV9::SetIfNotExist(const base::Context& ctx, const std::string& key,
                                   const std::string& value, base::Duration ttl, bool* stored) {
  *stored = false;
  if (key.empty()) return temperr::KeyEmpty;
  redis::Reply r;
  // SETNX takes no expiry, so a positive ttl needs SET with NX, which stores value and expiry in
  // one step. The two forms answer differently: SET gives nil when the key exists, SETNX gives 0.
  if (ttl.Nanoseconds() > 0) {
    redis::Command cmd{"SET", key, value, "NX"};
    AppendExpiry(&cmd, ttl);
    if (base::Error err = Do(ctx, cmd, &r)) return err;
    *stored = !r.IsNil();
    return base::Error();
  }
  if (base::Error err = Do(ctx, {"SETNX", key, value}, &r)) return err;
  *stored = r.integer == 1;
  return base::Error();
}

base::Error RedisV9::SetIfExist(const base::Context& ctx, const std::string& key,
                                const std::string& value, base::Duration ttl, bool* stored) {
  *stored = false;
  if (key.empty()) return temperr::KeyEmpty;
  // XX makes the server answer nil when the key is absent, which leaves stored false.
  redis::Command cmd{"SET", key, value, "XX"};
  if (ttl.Nanoseconds() > 0) AppendExpiry(&cmd, ttl);
  redis::Reply r;
  if (base::Error err = Do(ctx, cmd, &r)) return err;
  *stored = !r.IsNil();
  return base::Error();
}

}  // namespace norq::temporal::internal::redisv9
