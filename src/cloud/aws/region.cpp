/*
 * Checks region names against a fixed set of ASCII characters. CheckRegion lets an empty region
 * pass although ValidRegion refuses it, so a caller that needs a region must test for that itself.
 */
#include "cloud/aws/region.h"

#include "base/gofmt.h"

namespace norq::cloud::aws {

bool ValidRegion(const std::string& region) {
  if (region.empty() || region.size() > kMaxRegionLength) return false;
  for (char c : region) {
    // The ranges are spelled out because isalnum depends on the locale.
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

base::Error CheckRegion(const std::string& region) {
  if (region.empty() || ValidRegion(region)) return {};
  return base::Errorf("invalid AWS region %q: a region holds only letters, digits and hyphens",
                      region);
}

}  // namespace norq::cloud::aws
