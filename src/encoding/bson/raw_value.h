// Little helpers for the raw element value bytes that MarshalBSONValue and
// UnmarshalBSONValue exchange: little-endian integers, length-prefixed
// strings and C strings, with every read checked against the buffer.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace norq::encoding::bson::raw {

inline void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(char(v >> (8 * i)));
}
inline void PutU64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(char(v >> (8 * i)));
}
inline uint32_t U32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}
inline uint64_t U64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
  return v;
}

// A string value: int32 length (with the terminator), bytes, NUL.
inline void PutString(std::string* out, std::string_view s) {
  PutU32(out, uint32_t(s.size() + 1));
  out->append(s);
  out->push_back('\0');
}
// Reads a string value from the front of *data and advances past it.
inline bool TakeString(std::string_view* data, std::string_view* s) {
  if (data->size() < 5) return false;
  uint32_t n = U32(data->data());
  if (n < 1 || n > data->size() - 4 || (*data)[4 + n - 1] != '\0') return false;
  *s = data->substr(4, n - 1);
  data->remove_prefix(4 + n);
  return true;
}
// Reads a NUL-terminated string from the front of *data.
inline bool TakeCString(std::string_view* data, std::string_view* s) {
  size_t end = data->find('\0');
  if (end == std::string_view::npos) return false;
  *s = data->substr(0, end);
  data->remove_prefix(end + 1);
  return true;
}

}  // namespace norq::encoding::bson::raw
