// The formatting engine behind Sprintf and friends, a port of the verb,
// flag and mistake handling of Go 1.19's fmt (print.go and format.go), so
// that messages built here read byte for byte as the Go service's do.
#include "base/gofmt.h"

#include <cmath>

#include "base/strconv.h"
#include "base/time.h"
#include "base/utf8.h"

namespace norq::base {

namespace {

constexpr std::string_view kNilAngle = "<nil>";
// From here to kExtra the texts mark mistakes. They go into the output itself, so a caller with a
// bad format gets a string back and no exception.
constexpr std::string_view kPercentBang = "%!";
constexpr std::string_view kMissing = "(MISSING)";
constexpr std::string_view kBadIndex = "(BADINDEX)";
constexpr std::string_view kNoVerb = "%!(NOVERB)";
constexpr std::string_view kBadWidth = "%!(BADWIDTH)";
constexpr std::string_view kBadPrec = "%!(BADPREC)";
constexpr std::string_view kExtra = "%!(EXTRA ";
// Index 16 holds the letter of the 0x prefix, so picking a table fixes the case of digits and
// prefix together.
constexpr char kLowerDigits[] = "0123456789abcdefx";
constexpr char kUpperDigits[] = "0123456789ABCDEFX";

// Widths and precisions past this are taken as mistakes, as Go does.
constexpr int kTooLarge = 1000000;

// The verbs for which an error or a Stringer stands as text. For others HandleMethods declines and
// PrintValue goes by the value's kind.
bool StringVerb(char32_t verb) {
  return verb == 'v' || verb == 's' || verb == 'x' || verb == 'X' || verb == 'q';
}

std::string TypeOf(const FmtArg& a) {
  return a.type_name ? a.type_name(a.obj) : std::string(kNilAngle);
}

}  // namespace

// Go's pp and fmt: the printing routines, as static members so that they
// may reach FmtState's fields.
class FmtPrinter {
 public:
  // The string is borrowed and must outlive the printer; output is appended to it.
  explicit FmtPrinter(std::string* out) : st_(out) {}

  void DoPrintf(std::string_view format, const FmtArg* args, size_t n);
  void DoPrint(const FmtArg* args, size_t n, bool spaces_always);
  void PrintArg(const FmtArg& a, char32_t verb);

  static void PrintValue(FmtState& st, const FmtArg& a, char32_t verb);
  static void BadVerb(FmtState& st, const FmtArg& a);
  static void Pad(FmtState& st, std::string_view s);

  // Set by ErrorfArgs. While it is false, PrintArg reports %w as a bad verb.
  bool wrap_errs = false;
  // Copies of the errors printed with %w, in the order they were printed.
  std::vector<Error> wrapped;

 private:
  static void ClearFlags(FmtState& st);
  static void WritePadding(FmtState& st, int n);
  static std::string_view Truncate(const FmtState& st, std::string_view s);
  static bool HandleMethods(FmtState& st, const FmtArg& a, char32_t verb);
  static void FmtBool(FmtState& st, const FmtArg& a, bool v, char32_t verb);
  static void FmtInteger(FmtState& st, const FmtArg& a, uint64_t v, bool is_signed, char32_t verb);
  static void FmtIntegerBase(FmtState& st, uint64_t u, int base, bool is_signed, char32_t verb,
                             const char* digits);
  static void FmtC(FmtState& st, uint64_t c);
  static void FmtQc(FmtState& st, uint64_t c);
  static void FmtUnicode(FmtState& st, uint64_t u);
  static void FmtFloat(FmtState& st, const FmtArg& a, double v, int size, char32_t verb);
  static void FmtFloatAs(FmtState& st, double v, int size, char verb, int prec);
  static void FmtString(FmtState& st, const FmtArg& a, std::string_view v, char32_t verb);
  static void FmtS(FmtState& st, std::string_view s) { Pad(st, Truncate(st, s)); }
  static void FmtSx(FmtState& st, std::string_view s, const char* digits);
  static void FmtQ(FmtState& st, std::string_view s);
  static void FmtBytes(FmtState& st, const FmtArg& a, char32_t verb);
  static void FmtPointer(FmtState& st, const FmtArg& a, char32_t verb);
  static void FmtError(FmtState& st, const FmtArg& a, char32_t verb);

  bool ArgNumber(std::string_view format, size_t* i, size_t n, size_t* arg_num);
  static bool IntFromArg(const FmtArg* args, size_t n, size_t* arg_num, int* out);

  FmtState st_;
  // Set once an index in brackets is met and kept for the rest of the DoPrintf call, where it
  // suppresses the EXTRA list.
  bool reordered_ = false;
  // Set afresh for each directive; cleared when an index is malformed, out of range, or followed
  // by a width or a point.
  bool good_arg_num_ = true;
};

// width_ and prec_ must return to zero here, because IntFromArg leaves them untouched when it
// fails. depth_, erroring_ and verb_ are not flags and keep their values.
void FmtPrinter::ClearFlags(FmtState& st) {
  st.plus_ = st.sharp_ = st.minus_ = st.space_ = st.zero_ = false;
  st.plus_v_ = st.sharp_v_ = false;
  st.has_width_ = st.has_prec_ = false;
  st.width_ = st.prec_ = 0;
}

// A count of zero or less writes nothing, so callers may pass width minus length unchecked. The
// fill follows zero_, which is why several callers switch that flag off around Pad.
void FmtPrinter::WritePadding(FmtState& st, int n) {
  if (n <= 0) return;
  st.out_->append(static_cast<size_t>(n), st.zero_ ? '0' : ' ');
}

// Width is a minimum counted in runes, not bytes: "é" has two bytes but gets four spaces under
// %5s. Longer text is written whole.
void FmtPrinter::Pad(FmtState& st, std::string_view s) {
  if (!st.has_width_ || st.width_ == 0) {
    st.out_->append(s);
    return;
  }
  const int width = st.width_ - static_cast<int>(utf8::RuneCount(s));
  if (!st.minus_) {
    WritePadding(st, width);
    st.out_->append(s);
  } else {
    st.out_->append(s);
    WritePadding(st, width);
  }
}

// Precision counts runes and cuts between them: %.2s of "héllo" steps over one byte, then two, and
// returns the three bytes of "hé". The result is a view into s.
std::string_view FmtPrinter::Truncate(const FmtState& st, std::string_view s) {
  if (!st.has_prec_) return s;
  int n = st.prec_;
  size_t i = 0;
  while (i < s.size()) {
    if (n-- <= 0) return s.substr(0, i);
    size_t w;
    utf8::DecodeRune(s.substr(i), &w);
    i += w;
  }
  return s;
}

// Writes the verb, then the type and value in parentheses, or <nil> if there is no type name. The
// verb is read from st.verb_, so it must be set before the call.
void FmtPrinter::BadVerb(FmtState& st, const FmtArg& a) {
  st.erroring_ = true;
  st.out_->append(kPercentBang);
  utf8::AppendRune(st.out_, st.verb_);
  st.out_->push_back('(');
  if (a.type_name) {
    st.out_->append(a.type_name(a.obj));
    st.out_->push_back('=');
    // PrintValue overwrites verb_ with 'v'. It is put back so that a hook which goes on printing
    // still sees the verb it was asked for.
    const char32_t verb = st.verb_;
    PrintValue(st, a, 'v');
    st.verb_ = verb;
  } else {
    st.out_->append(kNilAngle);
  }
  st.out_->push_back(')');
  st.erroring_ = false;
}

// Go's handleMethods: Formatters get every verb; errors and Stringers give
// their text for the verbs that print text. Never while writing a mistake,
// so "%!d(...)" shows the value underneath.
bool FmtPrinter::HandleMethods(FmtState& st, const FmtArg& a, char32_t verb) {
  if (st.erroring_ || !StringVerb(verb)) return false;
  if (a.kind == FmtArg::Kind::kError) {
    FmtString(st, a, static_cast<const Error*>(a.obj)->Message(), verb);
    return true;
  }
  // A null pointer is not handed to the stringer; it falls through to FmtPointer, which prints
  // <nil> for 'v'.
  if (a.stringer && !(a.kind == FmtArg::Kind::kPointer && a.obj == nullptr)) {
    FmtString(st, a, a.stringer(a.obj), verb);
    return true;
  }
  return false;
}

// Tries the hook, then the text methods, then the kind; the first that applies does all the
// printing. Nested values must come through here and not through PrintArg, which would set depth_
// back to zero.
void FmtPrinter::PrintValue(FmtState& st, const FmtArg& a, char32_t verb) {
  st.verb_ = verb;
  // A GoFormat hook (or a slice or map) prints every verb itself, as Go's
  // Formatter does.
  if (a.kind == FmtArg::Kind::kCustom && a.format) {
    a.format(a.obj, st);
    return;
  }
  if (HandleMethods(st, a, verb)) return;
  switch (a.kind) {
    case FmtArg::Kind::kNil:
      // Below the top level a nil shows as <nil> whatever the verb; at the top that holds for 'v'
      // alone.
      if (st.depth_ > 0 || verb == 'v') {
        Pad(st, kNilAngle);
      } else {
        BadVerb(st, a);
      }
      return;
    case FmtArg::Kind::kBool:
      FmtBool(st, a, a.b, verb);
      return;
    case FmtArg::Kind::kInt:
      // A negative number travels as its unsigned bits; is_signed tells FmtIntegerBase to read the
      // sign back.
      FmtInteger(st, a, static_cast<uint64_t>(a.i), true, verb);
      return;
    case FmtArg::Kind::kUint:
      FmtInteger(st, a, a.u, false, verb);
      return;
    case FmtArg::Kind::kFloat:
      FmtFloat(st, a, a.f, a.bits, verb);
      return;
    case FmtArg::Kind::kString:
      FmtString(st, a, a.str, verb);
      return;
    case FmtArg::Kind::kBytes:
      FmtBytes(st, a, verb);
      return;
    case FmtArg::Kind::kError:
      FmtError(st, a, verb);
      return;
    case FmtArg::Kind::kPointer:
      FmtPointer(st, a, verb);
      return;
    case FmtArg::Kind::kCustom:
      if (verb == 'v' && a.stringer) {
        // Only a String() method is known; show it even inside a mistake.
        FmtS(st, a.stringer(a.obj));
      } else {
        BadVerb(st, a);
      }
      return;
  }
}

void FmtPrinter::FmtBool(FmtState& st, const FmtArg& a, bool v, char32_t verb) {
  if (verb == 't' || verb == 'v') {
    Pad(st, v ? "true" : "false");
  } else {
    BadVerb(st, a);
  }
}

void FmtPrinter::FmtInteger(FmtState& st, const FmtArg& a, uint64_t v, bool is_signed,
                            char32_t verb) {
  switch (verb) {
    case 'v':
    case 'd':
      FmtIntegerBase(st, v, 10, is_signed, verb, kLowerDigits);
      return;
    case 'b':
      FmtIntegerBase(st, v, 2, is_signed, verb, kLowerDigits);
      return;
    case 'o':
    // %O differs from %o by its 0o prefix, which FmtIntegerBase adds on seeing the verb: 17 gives
    // 0o21.
    case 'O':
      FmtIntegerBase(st, v, 8, is_signed, verb, kLowerDigits);
      return;
    case 'x':
      FmtIntegerBase(st, v, 16, is_signed, verb, kLowerDigits);
      return;
    case 'X':
      FmtIntegerBase(st, v, 16, is_signed, verb, kUpperDigits);
      return;
    case 'c':
      FmtC(st, v);
      return;
    case 'q':
      FmtQc(st, v);
      return;
    case 'U':
      FmtUnicode(st, v);
      return;
    default:
      BadVerb(st, a);
      return;
  }
}

// Collects digits, zeros, prefix and sign back to front, since division yields the lowest digit
// first, then reverses the lot. 255 under %#x gathers "ff", "x", "0" and comes out as 0xff.
void FmtPrinter::FmtIntegerBase(FmtState& st, uint64_t u, int base, bool is_signed, char32_t verb,
                                const char* digits) {
  const bool negative = is_signed && static_cast<int64_t>(u) < 0;
  // Unsigned negation also works for the smallest int64, whose magnitude 2^63 has no signed form.
  if (negative) u = 0 - u;
  // Two ways to ask for leading zeros: %.3d or %03d; with both, the zero
  // flag is ignored and the width padded with spaces.
  int prec = 0;
  if (st.has_prec_) {
    prec = st.prec_;
    // Precision zero with value zero prints no digit, sign or prefix, just the width in spaces.
    if (prec == 0 && u == 0) {
      const bool old_zero = st.zero_;
      st.zero_ = false;
      WritePadding(st, st.width_);
      st.zero_ = old_zero;
      return;
    }
  } else if (st.zero_ && st.has_width_) {
    prec = st.width_;
    // The sign takes a column: %05d of -42 makes four digits and gives -0042. A prefix is not
    // counted, so %#06x of 255 gives 0x0000ff, eight characters.
    if (negative || st.plus_ || st.space_) --prec;
  }
  std::string buf;
  // The test comes last so that zero still yields one digit.
  do {
    buf.push_back(digits[u % static_cast<uint64_t>(base)]);
    u /= static_cast<uint64_t>(base);
  } while (u != 0);
  while (static_cast<int>(buf.size()) < prec) buf.push_back('0');
  if (st.sharp_) {
    if (base == 2) {
      buf.append("b0");
    } else if (base == 8) {
      // An octal number that already leads with 0, through padding or because it is zero, gets no
      // second one.
      if (buf.back() != '0') buf.push_back('0');
    } else if (base == 16) {
      buf.push_back(digits[16]);
      buf.push_back('0');
    }
  }
  if (verb == 'O') buf.append("o0");
  if (negative) {
    buf.push_back('-');
  } else if (st.plus_) {
    buf.push_back('+');
  } else if (st.space_) {
    buf.push_back(' ');
  }
  std::string text(buf.rbegin(), buf.rend());
  // Any zeros asked for are among the digits by now, so Pad must fill with spaces. Otherwise
  // %08.3d of 7 would read 00000007 instead of five spaces and 007.
  const bool old_zero = st.zero_;
  st.zero_ = false;
  Pad(st, text);
  st.zero_ = old_zero;
}

void FmtPrinter::FmtC(FmtState& st, uint64_t c) {
  // A negative integer arrives as a huge unsigned value, so it too lies above kMaxRune and becomes
  // the replacement rune.
  const char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  std::string s;
  utf8::AppendRune(&s, r);
  Pad(st, s);
}

void FmtPrinter::FmtQc(FmtState& st, uint64_t c) {
  const char32_t r = c > utf8::kMaxRune ? utf8::kRuneError : static_cast<char32_t>(c);
  Pad(st, st.plus_ ? QuoteRuneToASCII(r) : QuoteRune(r));
}

// Writes at least four digits: 65 is 41 in hex, two zeros are added, and the result is U+0041.
// With # a printable rune follows in quotes. That tail is built first because the digit loop uses
// up u.
void FmtPrinter::FmtUnicode(FmtState& st, uint64_t u) {
  int prec = 4;
  if (st.has_prec_ && st.prec_ > 4) prec = st.prec_;
  std::string tail;
  if (st.sharp_ && u <= utf8::kMaxRune && IsPrint(static_cast<char32_t>(u))) {
    tail = " '";
    utf8::AppendRune(&tail, static_cast<char32_t>(u));
    tail.push_back('\'');
  }
  std::string hex;
  do {
    hex.push_back(kUpperDigits[u & 0xF]);
    u >>= 4;
    --prec;
  } while (u != 0);
  for (; prec > 0; --prec) hex.push_back('0');
  std::string text = "U+" + std::string(hex.rbegin(), hex.rend()) + tail;
  const bool old_zero = st.zero_;
  st.zero_ = false;
  Pad(st, text);
  st.zero_ = old_zero;
}

void FmtPrinter::FmtFloat(FmtState& st, const FmtArg& a, double v, int size, char32_t verb) {
  switch (verb) {
    // The precisions passed here are defaults, replaced in FmtFloatAs when the format gives one.
    // -1 asks FormatFloat for the shortest digits that read back as the same value.
    case 'v':
      FmtFloatAs(st, v, size, 'g', -1);
      return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      FmtFloatAs(st, v, size, static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'e':
    case 'E':
      FmtFloatAs(st, v, size, static_cast<char>(verb), 6);
      return;
    case 'F':
      FmtFloatAs(st, v, size, 'f', 6);
      return;
    default:
      BadVerb(st, a);
      return;
  }
}

// Edits the text FormatFloat made. A sign is kept in num[0] meanwhile, so the tests can look at
// fixed positions, and the last line drops a '+' that no flag asked for. Infinity returns earlier
// and keeps its '+'.
void FmtPrinter::FmtFloatAs(FmtState& st, double v, int size, char verb, int prec) {
  if (st.has_prec_) prec = st.prec_;
  std::string num = FormatFloat(v, verb, prec, size);
  // num keeps a sign in front, '+' when the number has none.
  if (num[0] != '-' && num[0] != '+') num.insert(num.begin(), '+');
  if (st.space_ && num[0] == '+' && !st.plus_) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {
    // Infinities and NaN are never zero padded, and NaN shows a sign only
    // when asked to.
    const bool old_zero = st.zero_;
    st.zero_ = false;
    if (num[1] == 'N' && !st.space_ && !st.plus_) num.erase(0, 1);
    Pad(st, num);
    st.zero_ = old_zero;
    return;
  }
  // For %#g, digits counts the significant digits still owed. With 1.5 it starts at 6, falls to 4
  // after the 1 and the 5, and four zeros make 1.50000.
  if (st.sharp_ && verb != 'b') {
    int digits = 0;
    if (verb == 'v' || verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool has_point = false, saw_nonzero = false;
    for (size_t i = 1; i < num.size(); ++i) {
      const char c = num[i];
      if (c == '.') {
        has_point = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        // The exponent is set aside so that the point and the zeros land in front of it. Under %x
        // an 'e' is a digit and does not end the scan.
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        if (c != '0') saw_nonzero = true;
        if (saw_nonzero) --digits;
      }
    }
    if (!has_point) {
      // A lone 0 was not counted in the loop, which waits for a nonzero digit. Counting it here
      // makes %#g of 0 read 0.00000.
      if (num.size() == 2 && num[1] == '0') --digits;
      num.push_back('.');
    }
    for (; digits > 0; --digits) num.push_back('0');
    num += tail;
  }
  if (st.plus_ || num[0] != '+') {
    // A sign goes before zero padding.
    if (st.zero_ && st.has_width_ && st.width_ > static_cast<int>(num.size())) {
      // Padding the whole text would put zeros before the sign: %+07.2f of 1.5 must read +001.50,
      // not 00+1.50.
      st.out_->push_back(num[0]);
      WritePadding(st, st.width_ - static_cast<int>(num.size()));
      st.out_->append(num, 1);
      return;
    }
    Pad(st, num);
    return;
  }
  Pad(st, std::string_view(num).substr(1));
}

void FmtPrinter::FmtString(FmtState& st, const FmtArg& a, std::string_view v, char32_t verb) {
  switch (verb) {
    case 'v':
    case 's':
      FmtS(st, v);
      return;
    case 'x':
      FmtSx(st, v, kLowerDigits);
      return;
    case 'X':
      FmtSx(st, v, kUpperDigits);
      return;
    case 'q':
      FmtQ(st, v);
      return;
    default:
      BadVerb(st, a);
      return;
  }
}

// Precision counts bytes here, not runes. The text goes straight to the output, so its width is
// worked out first: "hi" with both space and # needs 4 digits, doubled for the prefixes, plus one
// space, 9 in all for 0x68 0x69.
void FmtPrinter::FmtSx(FmtState& st, std::string_view s, const char* digits) {
  int length = static_cast<int>(s.size());
  if (st.has_prec_ && st.prec_ < length) length = st.prec_;
  int width = 2 * length;
  if (width > 0) {
    if (st.space_) {
      if (st.sharp_) width *= 2;
      width += length - 1;
    } else if (st.sharp_) {
      width += 2;
    }
  } else {
    // Empty text gets no 0x prefix either, just the padding.
    if (st.has_width_) WritePadding(st, st.width_);
    return;
  }
  if (st.has_width_ && st.width_ > width && !st.minus_) WritePadding(st, st.width_ - width);
  std::string& out = *st.out_;
  if (st.sharp_) {
    out.push_back('0');
    out.push_back(digits[16]);
  }
  for (int i = 0; i < length; ++i) {
    if (st.space_ && i > 0) {
      out.push_back(' ');
      if (st.sharp_) {
        out.push_back('0');
        out.push_back(digits[16]);
      }
    }
    // char may be signed; the cast keeps both table indexes within 0 to 15 for bytes above 0x7F.
    const auto c = static_cast<unsigned char>(s[i]);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0xF]);
  }
  if (st.has_width_ && st.width_ > width && st.minus_) WritePadding(st, st.width_ - width);
}

void FmtPrinter::FmtQ(FmtState& st, std::string_view s) {
  // Cutting before quoting makes precision count the runes of the text, not the quotes or escapes.
  s = Truncate(st, s);
  // Text that cannot stand between backquotes gets ordinary quotes even with #.
  if (st.sharp_ && CanBackquote(s)) {
    Pad(st, "`" + std::string(s) + "`");
    return;
  }
  Pad(st, st.plus_ ? QuoteToASCII(s) : Quote(s));
}

void FmtPrinter::FmtBytes(FmtState& st, const FmtArg& a, char32_t verb) {
  switch (verb) {
    case 's':
      FmtS(st, a.str);
      return;
    case 'x':
      FmtSx(st, a.str, kLowerDigits);
      return;
    case 'X':
      FmtSx(st, a.str, kUpperDigits);
      return;
    case 'q':
      FmtQ(st, a.str);
      return;
    default:
      break;
  }
  // Any other verb prints the bytes as a list of uint8 values.
  st.out_->push_back('[');
  ++st.depth_;
  for (size_t i = 0; i < a.str.size(); ++i) {
    if (i > 0) st.out_->push_back(' ');
    const auto b = static_cast<uint8_t>(a.str[i]);
    // Width and flags apply to each element, not to the list: %3d of the bytes 1 and 2 gives [  1
    // 2].
    PrintValue(st, MakeFmtArg(b), verb);
  }
  --st.depth_;
  st.out_->push_back(']');
}

// Reached for verbs that take no text and, inside a mistake, for 'v'. The message is printed as an
// argument of its own under the same verb, so %d leaves a bad verb mark between the braces, while
// 'v' leaves the message.
void FmtPrinter::FmtError(FmtState& st, const FmtArg& a, char32_t verb) {
  // errors.New's value is a pointer to a struct with one string field;
  // that is what Go prints for a verb that takes no text.
  const std::string message = static_cast<const Error*>(a.obj)->Message();
  st.out_->append("&{");
  const int depth = st.depth_;
  ++st.depth_;
  FmtArg field = MakeFmtArg(message);
  PrintValue(st, field, verb);
  st.depth_ = depth;
  st.out_->push_back('}');
}

void FmtPrinter::FmtPointer(FmtState& st, const FmtArg& a, char32_t verb) {
  // At the top level a pointer to a custom value or to bytes prints as & and what it points to.
  // Deeper ones print as addresses, so pointers that form a cycle are not followed round.
  if (a.obj != nullptr && st.depth_ == 0) {
    const FmtArg elem = a.deref(a.obj);
    if (elem.kind == FmtArg::Kind::kCustom || elem.kind == FmtArg::Kind::kBytes) {
      st.out_->push_back('&');
      ++st.depth_;
      PrintValue(st, elem, verb);
      --st.depth_;
      return;
    }
  }
  const auto u = reinterpret_cast<uintptr_t>(a.obj);
  switch (verb) {
    case 'v':
      if (u == 0) {
        Pad(st, kNilAngle);
      } else {
        const bool old_sharp = st.sharp_;
        // Flipped because an address carries 0x by default, and # takes it off.
        st.sharp_ = !st.sharp_;
        FmtIntegerBase(st, u, 16, false, 'v', kLowerDigits);
        st.sharp_ = old_sharp;
      }
      return;
    case 'p': {
      const bool old_sharp = st.sharp_;
      st.sharp_ = !st.sharp_;
      FmtIntegerBase(st, u, 16, false, 'v', kLowerDigits);
      st.sharp_ = old_sharp;
      return;
    }
    case 'b':
    case 'o':
    case 'd':
    case 'x':
    case 'X':
      FmtInteger(st, a, u, false, verb);
      return;
    default:
      BadVerb(st, a);
      return;
  }
}

void FmtPrinter::PrintArg(const FmtArg& a, char32_t verb) {
  st_.depth_ = 0;
  // BadVerb reads the verb from here, and the branches below may call it before PrintValue has
  // run.
  st_.verb_ = verb;
  // A nil without a type has none to name, so %T prints <nil> as well, and %d gives %!d(<nil>).
  if (a.kind == FmtArg::Kind::kNil && a.type_name == nullptr) {
    if (verb == 'T' || verb == 'v') {
      Pad(st_, kNilAngle);
    } else {
      BadVerb(st_, a);
    }
    return;
  }
  if (verb == 'T') {
    FmtS(st_, TypeOf(a));
    return;
  }
  if (verb == 'p' && a.kind != FmtArg::Kind::kPointer) {
    BadVerb(st_, a);
    return;
  }
  if (verb == 'w') {
    if (a.kind != FmtArg::Kind::kError || !wrap_errs) {
      BadVerb(st_, a);
      return;
    }
    wrapped.push_back(*static_cast<const Error*>(a.obj));
    // From here on %w prints as %v does.
    verb = 'v';
  }
  PrintValue(st_, a, verb);
}

bool FmtPrinter::IntFromArg(const FmtArg* args, size_t n, size_t* arg_num, int* out) {
  if (*arg_num >= n) return false;
  // The index moves on before the value is checked, so an argument unfit for '*' is still used up
  // and the verb takes the next one.
  const FmtArg& a = args[(*arg_num)++];
  int64_t v;
  if (a.kind == FmtArg::Kind::kInt) {
    v = a.i;
  } else if (a.kind == FmtArg::Kind::kUint && a.u <= static_cast<uint64_t>(INT64_MAX)) {
    v = static_cast<int64_t>(a.u);
  } else {
    return false;
  }
  // The limit keeps the value within int, both for the cast below and for the negation of a width
  // in DoPrintf.
  if (v > kTooLarge || v < -kTooLarge) return false;
  *out = static_cast<int>(v);
  return true;
}

namespace {

// Go's parsenum: a decimal number at s[*i..end), if any.
bool ParseNum(std::string_view s, size_t* i, size_t end, int* out) {
  if (*i >= end) return false;
  int num = 0;
  bool is_num = false;
  size_t j = *i;
  for (; j < end && s[j] >= '0' && s[j] <= '9'; ++j) {
    // Tested before the next digit goes in, so num * 10 cannot overflow. Giving up moves *i to
    // end; for a width or precision that is the end of the format, and the output closes with
    // %!(NOVERB).
    if (num > kTooLarge) {
      *i = end;
      return false;
    }
    num = num * 10 + (s[j] - '0');
    is_num = true;
  }
  *i = j;
  *out = num;
  // False with *out at zero means no digits were found, which lets DoPrintf tell a missing width
  // from a width of 0.
  return is_num;
}

}  // namespace

// Go's argNumber: an explicit "[n]" argument index at format[*i].
bool FmtPrinter::ArgNumber(std::string_view format, size_t* i, size_t n, size_t* arg_num) {
  // The result says whether a well-formed index was read, even one out of range. %[5]d with three
  // arguments skips the bracket, leaves arg_num alone, clears good_arg_num_ and ends as
  // %!d(BADINDEX).
  if (*i >= format.size() || format[*i] != '[') return false;
  reordered_ = true;
  std::string_view rest = format.substr(*i);
  // Without a closing bracket just the '[' is skipped, and what follows is read as the rest of the
  // directive.
  size_t wid = 1;
  bool ok = false;
  int index = 0;
  if (rest.size() >= 3) {
    for (size_t j = 1; j < rest.size(); ++j) {
      if (rest[j] == ']') {
        size_t k = 1;
        int num;
        // k must reach the bracket, so [2x] is refused. Indexes count from 1: [1] becomes 0, and
        // [0] becomes -1, which the range test below rejects.
        ok = ParseNum(rest, &k, j, &num) && k == j;
        index = ok ? num - 1 : 0;
        wid = j + 1;
        break;
      }
    }
  }
  *i += wid;
  if (ok && index >= 0 && static_cast<size_t>(index) < n) {
    *arg_num = static_cast<size_t>(index);
    return true;
  }
  good_arg_num_ = false;
  return ok;
}

// Copies literal text and reads each directive as flags, index, width, precision, index, verb.
// arg_num is the next argument to take; verbs and '*' advance it, and an index sets it.
void FmtPrinter::DoPrintf(std::string_view format, const FmtArg* args, size_t n) {
  const size_t end = format.size();
  size_t arg_num = 0;
  bool after_index = false;
  reordered_ = false;
  for (size_t i = 0; i < end;) {
    good_arg_num_ = true;
    const size_t lasti = i;
    while (i < end && format[i] != '%') ++i;
    if (i > lasti) st_.out_->append(format.substr(lasti, i - lasti));
    if (i >= end) break;
    ++i;
    ClearFlags(st_);
    bool simple_done = false;
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        st_.sharp_ = true;
      } else if (c == '0') {
        st_.zero_ = !st_.minus_;  // zero padding only on the left
      } else if (c == '+') {
        st_.plus_ = true;
      } else if (c == '-') {
        // Clearing zero_ here, along with the test of minus_ for '0', makes %-05d and %0-5d alike:
        // spaces on the right.
        st_.minus_ = true;
        st_.zero_ = false;
      } else if (c == ' ') {
        st_.space_ = true;
      } else {
        // Short cut for a lower-case verb straight after the flags with an argument left. The
        // rest, such as %% or a missing argument, goes the long way below.
        if (c >= 'a' && c <= 'z' && arg_num < n) {
          if (c == 'v') {
            // Under 'v' the # and + move to flags of their own, so numbers do not react to them:
            // %+v of 5 prints 5, not +5.
            st_.sharp_v_ = st_.sharp_;
            st_.sharp_ = false;
            st_.plus_v_ = st_.plus_;
            st_.plus_ = false;
          }
          PrintArg(args[arg_num++], static_cast<char32_t>(c));
          ++i;
          simple_done = true;
        }
        break;
      }
    }
    if (simple_done) continue;

    after_index = ArgNumber(format, &i, n, &arg_num);

    if (i < end && format[i] == '*') {
      ++i;
      st_.has_width_ = IntFromArg(args, n, &arg_num, &st_.width_);
      if (!st_.has_width_) {
        st_.width_ = 0;
        st_.out_->append(kBadWidth);
      }
      // A negative width asks for left alignment: -5 pads on the right to 5 columns.
      if (st_.width_ < 0) {
        st_.width_ = -st_.width_;
        st_.minus_ = true;
        st_.zero_ = false;
      }
      // The '*' has used the index before it, so the verb may have another, as in %[2]*[1]d.
      after_index = false;
    } else {
      st_.has_width_ = ParseNum(format, &i, end, &st_.width_);
      if (!st_.has_width_) st_.width_ = 0;
      if (after_index && st_.has_width_) good_arg_num_ = false;  // "%[3]2d"
    }

    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (after_index) good_arg_num_ = false;  // "%[3].2d"
      after_index = ArgNumber(format, &i, n, &arg_num);
      if (i < end && format[i] == '*') {
        ++i;
        st_.has_prec_ = IntFromArg(args, n, &arg_num, &st_.prec_);
        if (st_.prec_ < 0) {
          st_.prec_ = 0;
          st_.has_prec_ = false;
        }
        if (!st_.has_prec_) {
          st_.prec_ = 0;
          st_.out_->append(kBadPrec);
        }
        after_index = false;
      } else {
        st_.has_prec_ = ParseNum(format, &i, end, &st_.prec_);
        // A point without digits means precision zero, so %.f of 2.5 gives 2.
        if (!st_.has_prec_) {
          st_.prec_ = 0;
          st_.has_prec_ = true;
        }
      }
    }

    // Skipped when an index has just been read, so in %[1][2]d the second '[' is taken as the
    // verb.
    if (!after_index) after_index = ArgNumber(format, &i, n, &arg_num);

    if (i >= end) {
      st_.out_->append(kNoVerb);
      break;
    }

    size_t size = 1;
    // The cast keeps a byte above 0x7F from becoming a negative char, which would convert to a
    // huge rune value.
    char32_t verb = static_cast<unsigned char>(format[i]);
    if (verb >= utf8::kRuneSelf) verb = utf8::DecodeRune(format.substr(i), &size);
    i += size;

    if (verb == '%') {
      st_.out_->push_back('%');  // absorbs no argument, ignores width and precision
    } else if (!good_arg_num_) {
      // A bad index is reported ahead of a missing argument, and neither report uses up an
      // argument.
      st_.out_->append(kPercentBang);
      utf8::AppendRune(st_.out_, verb);
      st_.out_->append(kBadIndex);
    } else if (arg_num >= n) {
      st_.out_->append(kPercentBang);
      utf8::AppendRune(st_.out_, verb);
      st_.out_->append(kMissing);
    } else {
      if (verb == 'v') {
        st_.sharp_v_ = st_.sharp_;
        st_.sharp_ = false;
        st_.plus_v_ = st_.plus_;
        st_.plus_ = false;
      }
      PrintArg(args[arg_num++], verb);
    }
  }

  // Unused arguments are listed, unless indexes made the order unclear.
  if (!reordered_ && arg_num < n) {
    // Otherwise the width and flags of the last directive would shape the extra values too.
    ClearFlags(st_);
    st_.out_->append(kExtra);
    for (size_t k = arg_num; k < n; ++k) {
      if (k > arg_num) st_.out_->append(", ");
      if (args[k].type_name == nullptr) {
        st_.out_->append(kNilAngle);
      } else {
        st_.out_->append(args[k].type_name(args[k].obj));
        st_.out_->push_back('=');
        PrintArg(args[k], 'v');
      }
    }
    st_.out_->push_back(')');
  }
}

void FmtPrinter::DoPrint(const FmtArg* args, size_t n, bool spaces_always) {
  bool prev_string = false;
  for (size_t k = 0; k < n; ++k) {
    const bool is_string = args[k].kind == FmtArg::Kind::kString;
    // Without spaces_always a space goes between two operands when neither is a string: 1, 2, "a",
    // 3 gives "1 2a3".
    if (k > 0 && (spaces_always || (!is_string && !prev_string))) st_.out_->push_back(' ');
    ClearFlags(st_);
    PrintArg(args[k], 'v');
    prev_string = is_string;
  }
}

void FmtState::Pad(std::string_view text) { FmtPrinter::Pad(*this, text); }

// Lets a hook print its elements under its own verb. The raised depth_ makes a nested nil print as
// <nil> and a nested pointer as an address; verb_ is restored because nested printing may change
// it.
void FmtState::Print(const FmtArg& arg) {
  const char32_t verb = verb_;
  ++depth_;
  FmtPrinter::PrintValue(*this, arg, verb);
  --depth_;
  verb_ = verb;
}

void FmtState::BadVerb(const FmtArg& arg) { FmtPrinter::BadVerb(*this, arg); }

std::string SprintfArgs(std::string_view format, const FmtArg* args, size_t n) {
  std::string out;
  FmtPrinter p(&out);
  p.DoPrintf(format, args, n);
  return out;
}

Error ErrorfArgs(std::string_view format, const FmtArg* args, size_t n) {
  std::string out;
  FmtPrinter p(&out);
  p.wrap_errs = true;
  p.DoPrintf(format, args, n);
  // If no %w printed an error, the result is a plain one holding just the message.
  if (p.wrapped.empty()) return New(std::move(out));
  return Wrap(std::move(out), std::move(p.wrapped));
}

std::string SprintArgs(const FmtArg* args, size_t n) {
  std::string out;
  FmtPrinter p(&out);
  p.DoPrint(args, n, false);
  return out;
}

std::string SprintlnArgs(const FmtArg* args, size_t n) {
  std::string out;
  FmtPrinter p(&out);
  p.DoPrint(args, n, true);
  out.push_back('\n');
  return out;
}

// The pointer serves to pick the overload and is not read, so a null one will do.
std::string GoTypeName(const Duration*) { return "time.Duration"; }

std::string GoTypeName(const Time*) { return "time.Time"; }

}  // namespace norq::base
