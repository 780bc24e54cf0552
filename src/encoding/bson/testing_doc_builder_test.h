// A libbson document for the tests, built with bson_append_* calls the way
// a Go control plane's driver lays documents out, and its raw bytes.
#pragma once

#include <bson/bson.h>

#include <string>
#include <string_view>

namespace norq::encoding::bson::testing {

class Doc {
 public:
  Doc() : b_(bson_new()) {}
  ~Doc() { bson_destroy(b_); }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  bson_t* get() { return b_; }
  std::string Bytes() const {
    return std::string(reinterpret_cast<const char*>(bson_get_data(b_)), b_->len);
  }

 private:
  bson_t* b_;
};

// The document's canonical extended JSON, for readable failure messages.
inline std::string ToJSON(std::string_view bytes) {
  bson_t b;
  if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return "<not a document>";
  }
  size_t len = 0;
  char* s = bson_as_canonical_extended_json(&b, &len);
  std::string out = s ? std::string(s, len) : "<invalid>";
  bson_free(s);
  return out;
}

}  // namespace norq::encoding::bson::testing
