// Value: what travels in the open-typed fields of the RPC envelopes (Go's
// interface{}): any value of a registered type, or none (an empty Value).
//
// Thread-safety: a plain value.
#pragma once

#include <any>

namespace norq::quobe {

using Value = std::any;

}  // namespace norq::quobe
