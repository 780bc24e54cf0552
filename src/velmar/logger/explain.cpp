/*
 * Turns an SQL text and its bind values into one readable string. ExplainSQL first renders the
 * values to text in order, then puts each text at its placeholder, by position for "?" or by
 * number otherwise. Render peels pointers, interfaces and database values by calling itself until
 * it reaches a type it can print, and passes text through Quote. No state is kept between calls.
 */
#include "velmar/logger/explain.h"

#include <re2/re2.h>

#include <cstdio>

#include "base/gofmt.h"
#include "reflect/go_format.h"
#include "velmar/utils/capabilities.h"
#include "velmar/utils/utils.h"

namespace norq::velmar::logger {
namespace {

using reflect::Kind;

// Puts a backslash before each escaper found in s: with ' as the escaper, it's becomes 'it\'s'. An
// empty escaper would match everywhere without advancing i, so it is excluded and s comes back
// unchanged.
std::string Quote(std::string_view s, std::string_view escaper) {
  std::string out(escaper);
  for (size_t i = 0; i < s.size();) {
    if (!escaper.empty() && s.compare(i, escaper.size(), escaper) == 0) {
      out.push_back('\\');
      out.append(escaper);
      i += escaper.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  out.append(escaper);
  return out;
}

// unicode.IsPrint over one byte read as a Latin-1 code point.
bool PrintableLatin1(unsigned char c) {
  if (c == ' ') return true;
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  // 0x80-0x9F are controls, 0xA0 is a no-break space and 0xAD a soft
  // hyphen (a format character): not printable.
  return c > 0xA0 && c != 0xAD;
}

// The shared_ptr inside the result owns nothing, so whatever p points to must outlive it.
reflect::Dynamic View(const reflect::TypeInfo& t, const void* p) {
  return reflect::Dynamic(t, std::shared_ptr<void>(std::shared_ptr<void>(), const_cast<void*>(p)));
}

bool Builtin(const reflect::TypeInfo& t) { return t.PkgName().empty() && !t.Name().empty(); }

std::string RenderTime(const base::Time& t, std::string_view esc) {
  if (t.IsZero()) return Quote("0000-00-00 00:00:00", esc);
  return Quote(t.Format("2006-01-02 15:04:05.999"), esc);
}

std::string RenderBytes(std::string_view b, std::string_view esc) {
  for (unsigned char c : b) {
    if (!PrintableLatin1(c)) return Quote("<binary>", esc);
  }
  return Quote(b, esc);
}

// The order of the tests decides the output: database values and string methods come before the
// tests by kind, so a type with its own conversion is not printed as its underlying kind. Nesting
// deeper than 32 levels ends as NULL, which stops a value that keeps yielding another.
std::string Render(const reflect::Dynamic& v, std::string_view esc, int depth = 0) {
  const reflect::TypeInfo* t = v.Type();
  if (t == nullptr || depth > 32) return "NULL";
  const void* p = v.Value();
  if (t == &reflect::TypeOf<bool>()) return t->GetBool(p) ? "true" : "false";
  if (t == &reflect::TypeOf<base::Time>()) return RenderTime(t->TimeOf(p), esc);
  if (t->kind() == Kind::kPointer && &t->Elem() == &reflect::TypeOf<base::Time>()) {
    const void* target = t->Pointee(p);
    return target ? RenderTime(t->Elem().TimeOf(target), esc) : "NULL";
  }
  reflect::Dynamic dv;
  base::Error err;
  if (utils::DatabaseValue(v, &dv, &err)) {
    if (t->kind() == Kind::kPointer && t->Pointee(p) == nullptr) return "NULL";
    return Render(dv, esc, depth + 1);
  }
  const reflect::TypeInfo* st = t;
  const void* sp = p;
  if (t->kind() == Kind::kPointer && t->Elem().methods().string) {
    sp = t->Pointee(p);
    if (sp == nullptr) return "NULL";
    st = &t->Elem();
  }
  if (st->methods().string) return Quote(st->methods().string(sp), esc);
  if (t == &reflect::TypeOf<reflect::Bytes>()) {
    const auto& b = t->BytesOf(p);
    return RenderBytes(b.view(), esc);
  }
  // An integer or float type with a package name fails Builtin and, without a conversion of its
  // own, ends in the quoted %v at the bottom; a plain 5 prints bare.
  if (Builtin(*t) && t->PlainScalar() && t->kind() != Kind::kUintptr) {
    if (reflect::IsSignedInt(t->kind()) || reflect::IsUnsignedInt(t->kind())) {
      return utils::ToString(v);
    }
    if (reflect::IsFloat(t->kind())) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6f", t->GetFloat(p));
      return buf;
    }
  }
  // Plain strings are quoted whatever bytes they hold; other types of string kind go on to
  // RenderBytes, which may replace the whole text.
  if (t == &reflect::TypeOf<std::string>()) return Quote(t->Str(p), esc);
  if (t->kind() == Kind::kPointer) {
    const void* target = t->Pointee(p);
    if (target == nullptr) return "NULL";
    return Render(View(t->Elem(), target), esc, depth + 1);
  }
  if (t->kind() == Kind::kInterface) return Render(t->DynamicOf(p), esc, depth + 1);
  if (t->kind() == Kind::kTime) return RenderTime(t->TimeOf(p), esc);
  if (t->kind() == Kind::kBool) return t->GetBool(p) ? "true" : "false";
  if (t->kind() == Kind::kString) return RenderBytes(t->Str(p), esc);
  if (t->kind() == Kind::kBytes) {
    const auto& b = t->BytesOf(p);
    return RenderBytes(b.view(), esc);
  }
  return Quote(base::Sprintf("%v", v), esc);
}

}  // namespace

std::string ExplainSQL(std::string_view sql, const re2::RE2* numericPlaceholder,
                       std::string_view escaper, const std::vector<reflect::Dynamic>& values) {
  std::vector<std::string> vars;
  vars.reserve(values.size());
  for (const auto& v : values) vars.push_back(Render(v, escaper));

  std::string out;
  if (numericPlaceholder == nullptr) {
    size_t next = 0;
    // The scan runs over sql and not over out, so a "?" inside a value already written in is not
    // taken for a placeholder. Placeholders beyond the last value stay as they are.
    for (char c : sql) {
      if (c == '?' && next < vars.size()) {
        out += vars[next++];
      } else {
        out.push_back(c);
      }
    }
    return out;
  }
  out.assign(sql);
  // Closes each number with a second "$", turning $1 and $10 into $1$ and $10$, so the search for
  // value 1 cannot match the start of $10.
  re2::RE2::GlobalReplace(&out, *numericPlaceholder, "$\\1$");
  for (size_t i = 0; i < vars.size(); i++) {
    std::string marker = "$" + std::to_string(i + 1) + "$";
    size_t at = out.find(marker);
    if (at != std::string::npos) out.replace(at, marker.size(), vars[i]);
  }
  return out;
}

}  // namespace norq::velmar::logger
