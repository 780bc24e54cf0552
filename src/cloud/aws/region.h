// The form of an AWS region name ("eu-west-1", "us-gov-west-1",
// "cn-north-1"): the clients put the region into the host names of the
// service endpoints ("<service>.<region>.amazonaws.com") and sign for it,
// so a region holding a dot, a slash, a colon or an at sign would send the
// signed request, credentials included, to a host of its own choosing.
//
// Thread-safety: pure functions.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::cloud::aws {

// The most characters of a region: one label of a host name.
inline constexpr size_t kMaxRegionLength = 63;

// Whether region is one to 63 ASCII letters, digits and hyphens.
bool ValidRegion(const std::string& region);

// An error naming the region when it is not empty and not of that form.
base::Error CheckRegion(const std::string& region);

}  // namespace norq::cloud::aws
