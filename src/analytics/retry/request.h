// The request that the analytics retry sender sends: Go's http.Request as
// the sender sees it, with a body that can be read once, to the end.
//
// Thread-safety: a request and its body belong to one caller.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace norq::analytics::retry {

// A body read once, to the end.
class Body {
 public:
  virtual ~Body() = default;
  virtual base::Error ReadAll(std::string* out) = 0;
  virtual void Close() {}
};

// A body over bytes in memory; a read after the first gives nothing.
class BytesBody : public Body {
 public:
  explicit BytesBody(std::string data) : data_(std::move(data)) {}
  base::Error ReadAll(std::string* out) override;

 private:
  std::string data_;
  bool read_ = false;
};

struct Request {
  std::string Method = "GET";
  std::string URL;
  std::vector<std::pair<std::string, std::string>> Header;
  // Null for a request without a body.
  std::shared_ptr<retry::Body> Body;
  base::Context Context = base::Background();
};

}  // namespace norq::analytics::retry
