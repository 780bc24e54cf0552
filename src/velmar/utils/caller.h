// The position of a call, taken as a defaulted argument: the same use as
// std::source_location, which clang 14 does not offer with libstdc++ 12.
// The builtins below exist in GCC and clang alike; as default arguments
// they name the line of the call that leaves them out.
//
// Thread-safety: an immutable value.
#pragma once

namespace norq::velmar::utils {

class Caller {
 public:
  static constexpr Caller current(const char* file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) noexcept {
    return Caller(file, line);
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr Caller(const char* file, unsigned line) noexcept : file_(file), line_(line) {}

  const char* file_;
  unsigned line_;
};

}  // namespace norq::velmar::utils
