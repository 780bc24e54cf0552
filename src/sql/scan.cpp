/*
 * Turns one column value into a C++ variable of the destination's type, or returns an error that
 * says why it can't. The four integer overloads share AssignInt; the others test the value's kind
 * in turn, and bytes go through the string overload. NULL is refused up front except by the bytes
 * and Value overloads. The helpers at the top build the error texts, and a destination is written
 * only when the conversion succeeds.
 */
#include "sql/scan.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "base/strconv.h"

namespace norq::sql {
namespace {

// Escapes only the quote and the backslash, so a"b comes out as "a\"b". Other bytes pass
// unchanged, control characters included.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

base::Error NullInto(std::string_view type) {
  return base::New(fmt::format("converting NULL to {} is unsupported", type));
}

base::Error Unsupported(const Value& src, std::string_view type) {
  return base::New(fmt::format("unsupported Scan, storing driver.Value type {} into type *{}",
                               src.GoTypeName(), type));
}

base::Error BadText(const Value& src, std::string_view text, std::string_view type,
                    std::string_view why) {
  return base::New(fmt::format("converting driver.Value type {} ({}) to a {}: {}", src.GoTypeName(),
                               Quote(text), type, why));
}

// Call this only when IsTextual holds, since anything that is not a string is read as bytes. The
// result is a view, so src must outlive it.
std::string_view TextOf(const Value& src) {
  if (src.Is<std::string>()) return src.Get<std::string>();
  return src.Get<reflect::Bytes>().view();
}

bool IsTextual(const Value& src) { return src.Is<std::string>() || src.Is<reflect::Bytes>(); }

// Numbers are range-checked and cast, booleans become 1 or 0, and text and doubles are parsed. A
// number that does not fit leaves its digits in text and falls through to the last return, which
// quotes them in the error.
template <class I>
base::Error AssignInt(const Value& src, I* dest, std::string_view type) {
  if (src.IsNull()) return NullInto(type);
  auto in_range = [&](auto v) -> bool {
    using V = decltype(v);
    // With the same signedness a plain comparison is exact even when the widths differ: 2^40 into
    // int32_t is above 2147483647 and fails.
    if constexpr (std::is_signed_v<V> == std::is_signed_v<I>) {
      return v >= std::numeric_limits<I>::min() && v <= std::numeric_limits<I>::max();
    } else if constexpr (std::is_signed_v<V>) {
      // The sign has to be tested before the cast: -1 would turn into 2^64-1, which a uint64_t
      // accepts.
      return v >= 0 && static_cast<std::make_unsigned_t<V>>(v) <= std::numeric_limits<I>::max();
    } else {
      // Only the upper bound can fail here. 2^63 into int64_t is one above the maximum of 2^63-1,
      // so it is refused.
      return v <= static_cast<std::make_unsigned_t<I>>(std::numeric_limits<I>::max());
    }
  };
  std::string text;
  if (src.Is<int64_t>()) {
    if (in_range(src.Get<int64_t>())) {
      *dest = static_cast<I>(src.Get<int64_t>());
      return {};
    }
    text = std::to_string(src.Get<int64_t>());
  } else if (src.Is<uint64_t>()) {
    if (in_range(src.Get<uint64_t>())) {
      *dest = static_cast<I>(src.Get<uint64_t>());
      return {};
    }
    text = std::to_string(src.Get<uint64_t>());
  } else if (src.Is<bool>()) {
    *dest = src.Get<bool>() ? 1 : 0;
    return {};
  } else if (IsTextual(src) || src.Is<double>()) {
    // A double is parsed from its String text, so it is accepted only when that text is a plain
    // integer in range.
    text = IsTextual(src) ? std::string(TextOf(src)) : src.String();
    I v{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it can't use, so the end pointer must be checked
    // too: "4x" yields 4 with the pointer at x, and fails. Empty text is invalid syntax as well,
    // and so is "-1" for an unsigned destination.
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
      *dest = v;
      return {};
    }
    // Go reports strconv's reason alone (strconvErr), not its whole text.
    return BadText(
        src, text, type,
        r.ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax");
  } else {
    return Unsupported(src, type);
  }
  return BadText(src, text, type, "value out of range");
}

}  // namespace

base::Error ConvertAssign(const Value& src, int64_t* dest) { return AssignInt(src, dest, "int64"); }
base::Error ConvertAssign(const Value& src, int32_t* dest) { return AssignInt(src, dest, "int32"); }
base::Error ConvertAssign(const Value& src, uint64_t* dest) {
  return AssignInt(src, dest, "uint64");
}
base::Error ConvertAssign(const Value& src, uint32_t* dest) {
  return AssignInt(src, dest, "uint32");
}

// Integers beyond 2^53 in magnitude may be rounded, because a double has 53 bits of precision.
base::Error ConvertAssign(const Value& src, double* dest) {
  if (src.IsNull()) return NullInto("float64");
  if (src.Is<double>()) {
    *dest = src.Get<double>();
  } else if (src.Is<int64_t>()) {
    *dest = static_cast<double>(src.Get<int64_t>());
  } else if (src.Is<uint64_t>()) {
    *dest = static_cast<double>(src.Get<uint64_t>());
  } else if (IsTextual(src)) {
    std::string text(TextOf(src));
    double v = 0;
    if (!base::ParseFloat(text, 64, &v).IsNil()) {
      return BadText(src, text, "float64", "invalid syntax");
    }
    *dest = v;
  } else {
    return Unsupported(src, "float64");
  }
  return {};
}

base::Error ConvertAssign(const Value& src, bool* dest) {
  if (src.IsNull()) return NullInto("bool");
  if (src.Is<bool>()) {
    *dest = src.Get<bool>();
    return {};
  }
  if (src.Is<int64_t>() || src.Is<uint64_t>()) {
    // The cast lets one test cover both kinds: -1 becomes 2^64-1, which is above 1 and is refused
    // just as 2 is.
    uint64_t v =
        src.Is<int64_t>() ? static_cast<uint64_t>(src.Get<int64_t>()) : src.Get<uint64_t>();
    if (v > 1) {
      return base::New(fmt::format("sql/driver: couldn't convert {} into type bool", src.String()));
    }
    *dest = v == 1;
    return {};
  }
  if (IsTextual(src)) {
    std::string_view t = TextOf(src);
    // strconv.ParseBool's spellings.
    if (t == "1" || t == "t" || t == "T" || t == "TRUE" || t == "true" || t == "True") {
      *dest = true;
      return {};
    }
    if (t == "0" || t == "f" || t == "F" || t == "FALSE" || t == "false" || t == "False") {
      *dest = false;
      return {};
    }
    return base::New(fmt::format("sql/driver: couldn't convert {} into type bool", Quote(t)));
  }
  return Unsupported(src, "bool");
}

base::Error ConvertAssign(const Value& src, std::string* dest) {
  if (src.IsNull()) return NullInto("string");
  if (IsTextual(src)) {
    dest->assign(TextOf(src));
  } else if (src.Is<base::Time>()) {
    *dest = src.Get<base::Time>().FormatRFC3339Nano();
  } else {
    *dest = src.String();
  }
  return {};
}

base::Error ConvertAssign(const Value& src, reflect::Bytes* dest) {
  // NULL has to be handled before the call below, because the string overload returns an error for
  // it.
  if (src.IsNull()) {
    // Go stores nil into a *[]byte for NULL.
    dest->SetNil();
    return {};
  }
  std::string s;
  if (base::Error err = ConvertAssign(src, &s)) return err;
  dest->Assign(s);
  return {};
}

base::Error ConvertAssign(const Value& src, base::Time* dest) {
  if (src.IsNull()) return NullInto("time.Time");
  if (src.Is<base::Time>()) {
    *dest = src.Get<base::Time>();
    return {};
  }
  // Text is not parsed as a time; the value must already hold a base::Time.
  return Unsupported(src, "time.Time");
}

base::Error ConvertAssign(const Value& src, Value* dest) {
  *dest = src;
  return {};
}

}  // namespace norq::sql
