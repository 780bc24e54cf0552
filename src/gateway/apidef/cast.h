// Cast: converts a value to another record shape by way of its JSON form,
// as the gateway fills typed handler settings from free-form maps.
//
// The decoding follows encoding/json: unknown keys are ignored, keys match
// exactly or else regardless of case, and a value of the wrong JSON type
// fails.
//
// Thread-safety: reentrant; src is only read.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {

// A new T decoded from the JSON encoding of src; nil and the encoder's or
// decoder's error, unchanged, on failure.
template <class T, class S>
std::pair<reflect::Ptr<T>, base::Error> Cast(const S& src) {
  std::string data;
  if (base::Error err = encoding::json::Marshal(src, &data)) return {nullptr, err};
  auto out = reflect::Ptr<T>::Make();
  if (base::Error err = encoding::json::Unmarshal(data, out.get())) return {nullptr, err};
  return {std::move(out), {}};
}

}  // namespace norq::gateway::apidef
