// JSONObject: writes one JSON object key by key, for the records whose
// JSON form is their field list with a twist (a folded or renamed key).
// Values go through the project's encoder, so nested records keep their
// own forms.
//
// Thread-safety: one writer per object being written.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "encoding/json/encode.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

class JSONObject {
 public:
  // Appends key (a plain ASCII text) and the encoding of v. The first
  // failure is kept and ends the writing.
  template <class T>
  void Put(std::string_view key, const T& v) {
    if (err_) return;
    text_ += text_.size() == 1 ? "\"" : ",\"";
    text_ += key;
    text_ += "\":";
    err_ = encoding::json::AppendValue(&text_, reflect::TypeOf<T>(), &v);
  }

  // The object written so far, closed, or the first failure.
  base::Error Finish(std::string* out) {
    if (err_) return err_;
    *out = text_ + "}";
    return base::Error();
  }

 private:
  std::string text_ = "{";
  base::Error err_;
};

}  // namespace norq::gateway::apidef::oas
