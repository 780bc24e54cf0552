/*
 * Builds replies by setting the type and its one matching field; the others keep their defaults,
 * so equality compares cleanly.
 */
#include "redis/reply.h"

#include "redis/errors.h"

namespace norq::redis {

Reply Reply::Status(std::string s) {
  Reply r;
  r.type = Type::kStatus;
  r.str = std::move(s);
  return r;
}

Reply Reply::ErrorReply(std::string s) {
  Reply r;
  r.type = Type::kError;
  r.str = std::move(s);
  return r;
}

Reply Reply::Integer(int64_t v) {
  Reply r;
  r.type = Type::kInteger;
  r.integer = v;
  return r;
}

Reply Reply::Bulk(std::string s) {
  Reply r;
  r.type = Type::kBulk;
  r.str = std::move(s);
  return r;
}

Reply Reply::Array(std::vector<Reply> elements) {
  Reply r;
  r.type = Type::kArray;
  r.elements = std::move(elements);
  return r;
}

// The text is copied, so the error outlives the reply; any other type, nil included, gives an
// empty Error.
base::Error ReplyError(const Reply& reply) {
  if (!reply.IsError()) return base::Error();
  return base::Error::From<ServerError>(reply.str);
}

}  // namespace norq::redis
