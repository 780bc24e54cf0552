// The sorted-set operations that the driver offers without a facade.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "temporal/internal/redisv9/redis_v9.h"

namespace norq::temporal::internal::redisv9 {

namespace {

// Go's strconv.FormatFloat(f, 'f', -1, 64): the shortest digits that read
// back as f, never in exponent form.
std::string FormatScore(double score) {
  if (std::isinf(score)) return score > 0 ? "+inf" : "-inf";
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, score, std::chars_format::fixed);
  return std::string(buf, ptr);
}

}  // namespace

base::Error RedisV9::AddScoredMember(const base::Context& ctx, const std::string& key,
                                     const std::string& member, double score, int64_t* added) {
  *added = 0;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"ZADD", key, FormatScore(score), member}, &r)) return err;
  *added = r.integer;
  return base::Error();
}

base::Error RedisV9::GetMembersByScoreRange(const base::Context& ctx, const std::string& key,
                                            const std::string& min, const std::string& max,
                                            std::vector<std::string>* members,
                                            std::vector<double>* scores) {
  members->clear();
  scores->clear();
  redis::Reply r;
  if (base::Error err = Do(ctx, {"ZRANGEBYSCORE", key, min, max, "WITHSCORES"}, &r)) return err;
  for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
    members->push_back(r.elements[i].str);
    // The server writes scores as "inf", "-inf" or decimal text, all of
    // which strtod reads.
    scores->push_back(std::strtod(r.elements[i + 1].str.c_str(), nullptr));
  }
  return base::Error();
}

base::Error RedisV9::RemoveMembersByScoreRange(const base::Context& ctx, const std::string& key,
                                               const std::string& min, const std::string& max,
                                               int64_t* removed) {
  *removed = 0;
  redis::Reply r;
  if (base::Error err = Do(ctx, {"ZREMRANGEBYSCORE", key, min, max}, &r)) return err;
  *removed = r.integer;
  return base::Error();
}

}  // namespace norq::temporal::internal::redisv9
