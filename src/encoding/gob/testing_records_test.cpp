#include "encoding/gob/testing_records_test.h"

#include <gtest/gtest.h>

#include <mutex>

#include "encoding/gob/encoder.h"
#include "encoding/gob/registry.h"

namespace norq::encoding::gob::testing {

base::Error Binary::MarshalBinary(std::string* out) const {
  *out = std::string{static_cast<char>(X), 'b'};
  return {};
}

base::Error Binary::UnmarshalBinary(std::string_view data) {
  if (data.size() != 2) return base::New("bad Binary");
  X = static_cast<uint8_t>(data[0]);
  return {};
}

base::Error Text::MarshalText(std::string* out) const {
  *out = "t:" + S;
  return {};
}

base::Error Text::UnmarshalText(std::string_view data) {
  if (!data.starts_with("t:")) return base::New("bad Text");
  S = data.substr(2);
  return {};
}

void RegisterRPCNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    ASSERT_FALSE(RegisterName<Ptr<dispatcherRequest>>("*quobe.dispatcherRequest"));
    ASSERT_FALSE(RegisterName<Ptr<dispatcherResponse>>("*quobe.dispatcherResponse"));
    ASSERT_FALSE(RegisterName<Ptr<DefRequest>>("*models.DefRequest"));
    ASSERT_FALSE(RegisterName<Ptr<KeysValuesPair>>("*models.KeysValuesPair"));
  });
}

std::string Canonical(const reflect::TypeInfo& type, const void* v) {
  Encoder enc;
  std::string out;
  auto err = enc.Encode(type, v, out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace norq::encoding::gob::testing
