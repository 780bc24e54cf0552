// Test support: stored documents written as extended JSON and turned into
// BSON bytes by libbson, so tests can read definitions shaped exactly as a
// Go control plane stored them.
//
// Thread-safety: test code; call from the test's thread.
#pragma once

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace norq::gateway::apidef::testing {

// The BSON bytes of the extended-JSON document json ("" and a test failure
// when libbson cannot read it).
inline std::string BSONFromJSON(std::string_view json) {
  bson_error_t error;
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()),
                                   static_cast<ssize_t>(json.size()), &error);
  EXPECT_NE(doc, nullptr) << error.message;
  if (doc == nullptr) return std::string();
  std::string out(reinterpret_cast<const char*>(bson_get_data(doc)), doc->len);
  bson_destroy(doc);
  return out;
}

// The relaxed extended JSON of the BSON bytes, for failure messages and
// for comparing documents.
inline std::string BSONToJSON(std::string_view bytes) {
  bson_t b;
  if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return "<not a document>";
  }
  size_t len = 0;
  char* s = bson_as_relaxed_extended_json(&b, &len);
  std::string out = s ? std::string(s, len) : "<invalid>";
  bson_free(s);
  return out;
}

}  // namespace norq::gateway::apidef::testing
