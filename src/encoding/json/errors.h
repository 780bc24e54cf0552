// The error kinds of the JSON codec, with encoding/json's texts.
//
// Thread-safety: immutable values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "reflect/type_info.h"

namespace norq::encoding::json {

// A malformed document: "invalid character 'x' looking for beginning of
// value", "unexpected end of JSON input". Offset counts the bytes read
// before the error was found.
class SyntaxError final : public base::ErrorImpl {
 public:
  SyntaxError(std::string msg, int64_t offset) : msg_(std::move(msg)), Offset(offset) {}
  std::string Message() const override { return msg_; }

 private:
  std::string msg_;

 public:
  int64_t Offset;
};

// A JSON value that does not fit the Go type it is decoded into.
class UnmarshalTypeError final : public base::ErrorImpl {
 public:
  std::string Message() const override;

  std::string Value;  // "string", "number", "number 1.5", "object", "array", "bool"
  const reflect::TypeInfo* Type = nullptr;
  int64_t Offset = 0;
  std::string Struct;  // the innermost struct's type name
  std::string Field;   // dotted JSON names of the fields leading to the value
};

// A Go type the encoder cannot write (channels, functions in Go; here a
// map whose keys are neither strings, integers nor text marshalers).
class UnsupportedTypeError final : public base::ErrorImpl {
 public:
  explicit UnsupportedTypeError(const reflect::TypeInfo& t) : Type(&t) {}
  std::string Message() const override { return "json: unsupported type: " + Type->String(); }
  const reflect::TypeInfo* Type;
};

// A value the encoder cannot write: NaN and the infinities.
class UnsupportedValueError final : public base::ErrorImpl {
 public:
  explicit UnsupportedValueError(std::string str) : Str(std::move(str)) {}
  std::string Message() const override { return "json: unsupported value: " + Str; }
  std::string Str;
};

// A failure of a type's own MarshalJSON or MarshalText.
class MarshalerError final : public base::ErrorImpl {
 public:
  MarshalerError(const reflect::TypeInfo& t, base::Error err, std::string source_func)
      : Type(&t), Err(std::move(err)), sourceFunc(std::move(source_func)) {}
  std::string Message() const override {
    std::string src = sourceFunc.empty() ? "MarshalJSON" : sourceFunc;
    return "json: error calling " + src + " for type " + Type->String() + ": " + Err.Message();
  }
  std::vector<base::Error> Causes() const override { return {Err}; }

  const reflect::TypeInfo* Type;
  base::Error Err;
  std::string sourceFunc;
};

// Decoding into a null or non-pointer destination.
class InvalidUnmarshalError final : public base::ErrorImpl {
 public:
  std::string Message() const override { return "json: Unmarshal(nil)"; }
};

}  // namespace norq::encoding::json
