// Writer: the output stream of the print operations. Write takes bytes and
// answers an error, none on success; printing stops at the first failing
// write and returns its error. BufferWriter appends to a string and never
// fails.
//
// Thread-safety: a writer is used by one task at a time.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::ast {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Error Write(std::string_view bytes) = 0;
};

class BufferWriter final : public Writer {
 public:
  explicit BufferWriter(std::string* out) : out_(out) {}
  base::Error Write(std::string_view bytes) override {
    out_->append(bytes);
    return {};
  }

 private:
  std::string* out_;  // must outlive the writer
};

}  // namespace norq::ast
