/*
 * Builds the stored index name from the table and the given name, and caps its length with a hash
 * of the whole.
 */
#include "persistent/internal/driver/postgres/index_name.h"

#include <cstdint>

namespace norq::persistent::internal::driver::postgres {

std::string physicalIndexName(std::string_view table, std::string_view name) {
  std::string prefix = std::string(table) + "_";
  std::string full = name.starts_with(prefix) ? std::string(name) : prefix + std::string(name);
  if (full.size() <= kMaxIdentifierBytes) return full;
  // FNV-1a: stable across builds and platforms, so the same index keeps
  // its name.
  uint32_t h = 2166136261u;
  // Read as unsigned, so a byte above 127 is not sign-extended before the XOR where plain char is
  // signed.
  for (unsigned char c : full) {
    h ^= c;
    h *= 16777619u;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string suffix = "_";
  for (int shift = 28; shift >= 0; shift -= 4) suffix.push_back(kHex[(h >> shift) & 15]);
  return full.substr(0, kMaxIdentifierBytes - suffix.size()) + suffix;
}

}  // namespace norq::persistent::internal::driver::postgres
