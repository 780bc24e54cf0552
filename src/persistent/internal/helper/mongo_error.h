// MongoError: an error reported by the MongoDB client library or by the
// server through it, with what the reconnect decision reads: the error
// labels (a connection failure carries "NetworkError") and, for a server
// error, every code the reply reported (the command's own code and those
// of its write errors).
//
// Thread-safety: immutable once made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace norq::persistent::internal::helper {

class MongoError : public base::ErrorImpl {
 public:
  MongoError(std::string message, bool server, std::vector<int32_t> codes,
             std::vector<std::string> labels)
      : message_(std::move(message)),
        server_(server),
        codes_(std::move(codes)),
        labels_(std::move(labels)) {}

  std::string Message() const override { return message_; }
  // True for an error the server reported (a command or write error).
  bool Server() const { return server_; }
  const std::vector<int32_t>& Codes() const { return codes_; }
  bool HasErrorLabel(std::string_view label) const;
  bool HasCode(int32_t code) const;

 private:
  std::string message_;
  bool server_;
  std::vector<int32_t> codes_;
  std::vector<std::string> labels_;
};

}  // namespace norq::persistent::internal::helper
