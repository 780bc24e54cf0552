// Go's strconv: parsing and printing of booleans, integers and floats, and
// Go-syntax string quoting, with Go's exact texts and error values.
//
// Parsers return a NumError (Go's *strconv.NumError) whose Err is one of the
// sentinels ErrSyntax or ErrRange, so callers test it with Is(err, ErrRange)
// as Go code does with errors.Is.
//
// Thread-safety: all functions are pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace norq::base {

// strconv.ErrSyntax ("invalid syntax") and strconv.ErrRange ("value out of
// range").
extern const Error ErrSyntax;
extern const Error ErrRange;

// Go's *strconv.NumError: `strconv.ParseInt: parsing "x": invalid syntax`.
class NumError final : public ErrorImpl {
 public:
  NumError(std::string func, std::string num, Error err)
      : Func(std::move(func)), Num(std::move(num)), Err(std::move(err)) {}
  std::string Message() const override;
  std::vector<Error> Causes() const override { return {Err}; }

  std::string Func;  // the failing function ("ParseBool", "ParseInt", ...)
  std::string Num;   // the input
  Error Err;         // ErrSyntax, ErrRange, or a bad base or bit size
};

// strconv.ParseBool: "1", "t", "T", "TRUE", "true", "True" and their false
// counterparts.
Error ParseBool(std::string_view text, bool* out);

// strconv.ParseInt / ParseUint. base 0 reads the prefixes 0x, 0o, 0b and a
// legacy leading 0 and allows underscores between digits; bit_size 0 means
// 64. On a range error *out holds the clamped value, as Go returns it.
Error ParseInt(std::string_view text, int base, int bit_size, int64_t* out);
Error ParseUint(std::string_view text, int base, int bit_size, uint64_t* out);
// strconv.Atoi: ParseInt(text, 10, 0) reported as "Atoi".
Error Atoi(std::string_view text, int64_t* out);

// strconv.ParseFloat with bit_size 32 or 64: decimal and hexadecimal
// forms, "inf"/"infinity"/"nan" in any case, underscores as Go allows them.
// Overflow gives ±Inf with ErrRange; underflow rounds to ±0 without error,
// as in Go.
Error ParseFloat(std::string_view text, int bit_size, double* out);

// strconv.FormatFloat for the formats 'e', 'E', 'f', 'g', 'G', 'b', 'x' and
// 'X' (any other gives "%" and the letter, as Go); prec -1 asks for the
// fewest digits that read back to the same value at bit_size.
std::string FormatFloat(double v, char fmt, int prec, int bit_size);

// strconv.FormatInt / FormatUint for bases 2 to 36 (lower-case digits;
// any other base throws std::invalid_argument, as Go panics), and
// strconv.Itoa.
std::string FormatInt(int64_t v, int base);
std::string FormatUint(uint64_t v, int base);
std::string Itoa(int64_t v);
// strconv.FormatBool.
std::string FormatBool(bool v);

// strconv.Quote: a double-quoted Go string literal; invalid UTF-8 bytes
// become \xNN and non-printable runes \u or \U escapes.
std::string Quote(std::string_view s);
// strconv.QuoteToASCII: as Quote, with every non-ASCII rune escaped.
std::string QuoteToASCII(std::string_view s);
// strconv.QuoteRune / QuoteRuneToASCII: a single-quoted rune literal.
std::string QuoteRune(char32_t r);
std::string QuoteRuneToASCII(char32_t r);
// strconv.CanBackquote: whether s can be written as a raw `...` literal.
bool CanBackquote(std::string_view s);
// unicode.IsPrint as strconv.IsPrint answers it (letters, marks, numbers,
// punctuation, symbols and the ASCII space).
bool IsPrint(char32_t r);

}  // namespace norq::base
