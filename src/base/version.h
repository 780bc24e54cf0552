// The build's version text, printed at start-up.
#pragma once

namespace norq::base {

inline constexpr const char kVersion[] = "v0.1.0";

}  // namespace norq::base
