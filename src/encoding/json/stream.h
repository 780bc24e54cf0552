// json.Encoder and json.Decoder over in-memory buffers: the encoder ends
// every value with a newline and offers SetEscapeHTML and SetIndent; the
// decoder reads consecutive values with UseNumber and
// DisallowUnknownFields.
//
// Thread-safety: one instance per thread; the buffers must outlive it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io_errors.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/describe.h"

namespace norq::encoding::json {

class Encoder {
 public:
  // Appends to *out, which must outlive the encoder.
  explicit Encoder(std::string* out) : out_(out) {}

  void SetEscapeHTML(bool on) { opts_.escape_html = on; }
  void SetIndent(std::string prefix, std::string indent) {
    prefix_ = std::move(prefix);
    indent_ = std::move(indent);
  }

  base::Error EncodeValue(const reflect::TypeInfo& t, const void* v);
  template <class T>
  base::Error Encode(const T& v) {
    return EncodeValue(reflect::TypeOf<T>(), &v);
  }

 private:
  std::string* out_;
  EncodeOptions opts_;
  std::string prefix_;
  std::string indent_;
};

class Decoder {
 public:
  // Reads from data, which must outlive the decoder.
  explicit Decoder(std::string_view data) : data_(data) {}

  void UseNumber() { opts_.use_number = true; }
  void DisallowUnknownFields() { opts_.disallow_unknown_fields = true; }

  // Decodes the next value; base::ErrEOF when only whitespace is left,
  // base::ErrUnexpectedEOF when the input ends inside the value.
  base::Error DecodeValue(const reflect::TypeInfo& t, void* v);
  template <class T>
  base::Error Decode(T* v) {
    return DecodeValue(reflect::TypeOf<T>(), v);
  }
  // Whether another value follows (json.Decoder.More, outside arrays).
  bool More() const;

 private:
  std::string_view data_;
  size_t pos_ = 0;
  DecodeOptions opts_;
};

}  // namespace norq::encoding::json
