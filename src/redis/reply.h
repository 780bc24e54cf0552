// A decoded RESP2 reply: status, error, integer, bulk string, nil or array.
//
// Replies are plain values; a server error reply is data here and becomes an
// Error only where a caller asks for one (ReplyError).
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace norq::redis {

struct Reply {
  enum class Type { kNil, kStatus, kError, kInteger, kBulk, kArray };

  Type type = Type::kNil;
  std::string str;  // status, error or bulk text
  int64_t integer = 0;
  std::vector<Reply> elements;  // array members

  bool IsNil() const { return type == Type::kNil; }
  bool IsError() const { return type == Type::kError; }
  bool IsArray() const { return type == Type::kArray; }
  // Status and bulk replies both carry text.
  bool IsText() const { return type == Type::kStatus || type == Type::kBulk; }

  static Reply Status(std::string s);
  static Reply ErrorReply(std::string s);
  static Reply Integer(int64_t v);
  static Reply Bulk(std::string s);
  static Reply Array(std::vector<Reply> elements);

  friend bool operator==(const Reply&, const Reply&) = default;
};

// The server error a reply carries as an Error (a ServerError), or nil.
base::Error ReplyError(const Reply& reply);

}  // namespace norq::redis
