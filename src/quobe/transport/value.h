// Value: what travels in the open-typed fields of the RPC envelopes (Go's
// interface{}): a value of a registered type, or nil.
//
// Thread-safety: a plain value.
#pragma once

#include "reflect/dynamic.h"

namespace norq::quobe::transport {

using Value = reflect::Dynamic;

}  // namespace norq::quobe::transport
