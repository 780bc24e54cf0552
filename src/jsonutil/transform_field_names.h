// TransformFieldNames: rewrites every object key of a decoded JSON value,
// at every depth.
//
// Thread-safety: pure; keeps no state.
#pragma once

#include <functional>
#include <string>

#include "reflect/dynamic.h"

namespace norq::jsonutil {

using KeyFunc = std::function<std::string(const std::string&)>;

// An object (map[string]interface {}) becomes a new object whose keys are
// key_fn of the old ones and whose values are transformed in turn; a list
// ([]interface {}) becomes a new list of transformed elements; any other
// value is returned unchanged. When two keys become equal, the member
// whose original key sorts last survives.
reflect::Dynamic TransformFieldNames(const reflect::Dynamic& value, const KeyFunc& key_fn);

}  // namespace norq::jsonutil
