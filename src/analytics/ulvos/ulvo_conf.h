// Decoding of an exporter's settings: the untyped settings value (a map of
// text keys, as read from a JSON document) into the exporter's described
// settings record. Keys match the fields' JSON names exactly, else without
// regard to letter case; unknown keys are ignored; text is never turned
// into numbers or booleans (a value of the wrong kind is an error naming
// the key); a number fills an integer field with its fraction dropped. A
// settings value that already is the record is copied.
//
// Thread-safety: pure functions.
#pragma once

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"

namespace norq::analytics::ulvos {

base::Error decodeUlvoConf(const reflect::Dynamic& conf, const reflect::TypeInfo& type, void* out);

template <class T>
base::Error decodeUlvoConf(const reflect::Dynamic& conf, T* out) {
  return decodeUlvoConf(conf, reflect::TypeOf<T>(), out);
}

}  // namespace norq::analytics::ulvos
