/*
 * Writes values as XML in two styles. Records go through a printer that walks their reflected
 * types, names elements from xml tags, field names or type names, and indents nested elements by
 * two spaces. Maps are written without indentation, using their keys as element names. Each style
 * has its own escaper, and the two differ in the entities they use for quotes and in how they
 * treat line breaks and disallowed characters, so they are not interchangeable.
 */
#include "gateway/apidef/xml_marshal.h"

#include <string_view>

#include "base/gofmt.h"
#include "base/strconv.h"
#include "base/utf8.h"
#include "reflect/go_format.h"

namespace norq::gateway::apidef {
namespace {

using reflect::Kind;
using reflect::TypeInfo;

// These are the characters XML 1.0 allows; surrogates, U+FFFE, U+FFFF and control characters below
// 0x20 other than tab, line feed and carriage return fall outside.
bool InCharacterRange(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

// encoding/xml's EscapeString.
void EscapeRecordText(std::string_view s, std::string* out) {
  for (size_t i = 0; i < s.size();) {
    size_t width = 0;
    const char32_t r = base::utf8::DecodeRune(s.substr(i), &width);
    // Keeps the source bytes, so that an allowed character is copied unchanged instead of being
    // encoded again.
    const std::string_view raw = s.substr(i, width);
    i += width;
    switch (r) {
      case '"':
        *out += "&#34;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '\t':
        *out += "&#x9;";
        break;
      case '\n':
        *out += "&#xA;";
        break;
      case '\r':
        *out += "&#xD;";
        break;
      default:
        // A malformed byte decodes to kRuneError with width 1, whereas a genuine U+FFFD in the
        // text is three bytes wide and is copied as it stands.
        if (!InCharacterRange(r) || (r == base::utf8::kRuneError && width == 1)) {
          *out += "\uFFFD";
        } else {
          out->append(raw);
        }
    }
  }
}

// encoding/xml's printer with MarshalIndent("", "  ").
class RecordPrinter {
 public:
  explicit RecordPrinter(std::string* out) : out_(out) {}

  // Writes one value under name, or under its type's name when name is empty. Nil pointers and nil
  // dynamic values write nothing and still succeed.
  base::Error Value(const TypeInfo& t, const void* v, const std::string& name) {
    switch (t.kind()) {
      case Kind::kPointer: {
        const void* p = t.Pointee(v);
        return p == nullptr ? base::Error() : Value(t.Elem(), p, name);
      }
      case Kind::kInterface: {
        const reflect::Dynamic& d = t.DynamicOf(v);
        return d.IsNil() ? base::Error() : Value(*d.Type(), d.Value(), name);
      }
      case Kind::kSlice:
      case Kind::kArray:
        // A list has no element of its own: two items under the name "tag" give two tag elements
        // in a row, and an empty list gives nothing.
        for (size_t i = 0; i < t.Len(v); ++i) {
          const TypeInfo& e = t.Elem();
          if (base::Error err = Value(e, t.Index(v, i), name.empty() ? e.Name() : name)) {
            return err;
          }
        }
        return {};
      case Kind::kMap:
        return base::New("xml: unsupported type: " + t.String());
      default:
        break;
    }
    const std::string element = name.empty() ? t.Name() : name;
    if (element.empty()) return base::New("xml: start tag with no name");
    std::string text;
    // A type's own text form goes before its kind, so a struct that has one becomes a single text
    // element instead of a set of fields.
    if (t.methods().marshal_text != nullptr) {
      if (base::Error err = t.methods().marshal_text(v, &text)) return err;
      return Simple(element, text);
    }
    switch (t.kind()) {
      case Kind::kStruct:
        Start(element);
        // An error leaves the start tag unclosed; MarshalRecordXML discards the partial text.
        if (base::Error err = Fields(t, v)) return err;
        End(element);
        return {};
      case Kind::kTime:
        return Simple(element, t.TimeOf(v).FormatRFC3339Nano());
      case Kind::kBytes:
        return Simple(element, t.BytesOf(v).view());
      case Kind::kString:
        return Simple(element, t.Str(v));
      case Kind::kBool:
        return Simple(element, t.GetBool(v) ? "true" : "false");
      case Kind::kFloat32:
        return Simple(element, base::FormatFloat(t.GetFloat(v), 'g', -1, 32));
      case Kind::kFloat64:
        return Simple(element, base::FormatFloat(t.GetFloat(v), 'g', -1, 64));
      default:
        if (reflect::IsSignedInt(t.kind())) return Simple(element, std::to_string(t.GetInt(v)));
        if (reflect::IsUnsignedInt(t.kind())) return Simple(element, std::to_string(t.GetUint(v)));
        return base::New("xml: unsupported type: " + t.String());
    }
  }

 private:
  base::Error Fields(const TypeInfo& t, const void* v) {
    for (const reflect::Field& f : t.Fields()) {
      if (!f.Exported()) continue;
      const std::string tag(f.tag.Get("xml"));
      // Without a comma, find returns npos and substr takes the whole tag; "id,omitempty" gives
      // "id".
      const std::string_view tag_name = std::string_view(tag).substr(0, tag.find(','));
      if (tag_name == "-") continue;
      const void* fv = f.Address(v);
      const TypeInfo& ft = f.Type();
      // The comma in the search text keeps a field whose element name is omitempty from being
      // taken for one with the option.
      if (tag.find(",omitempty") != std::string::npos && ft.IsEmpty(fv)) continue;
      // An embedded record without a name of its own lends its fields.
      if (f.embedded && tag_name.empty()) {
        const TypeInfo* et = &ft;
        const void* ev = fv;
        // A nil embedded pointer contributes no fields, and only one level of pointer is followed.
        if (et->kind() == Kind::kPointer) {
          ev = et->Pointee(ev);
          if (ev == nullptr) continue;
          et = &et->Elem();
        }
        // An embedded value that is not a struct falls through and gets an element under its field
        // name.
        if (et->kind() == Kind::kStruct) {
          if (base::Error err = Fields(*et, ev)) return err;
          continue;
        }
      }
      if (base::Error err = Value(ft, fv, tag_name.empty() ? f.name : std::string(tag_name))) {
        return err;
      }
    }
    return {};
  }

  base::Error Simple(const std::string& element, std::string_view text) {
    Start(element);
    EscapeRecordText(text, out_);
    End(element);
    return {};
  }
  void Start(const std::string& element) {
    Indent(1);
    *out_ += "<" + element + ">";
  }
  void End(const std::string& element) {
    Indent(-1);
    *out_ += "</" + element + ">";
  }
  // Go's writeIndent: a closing tag straight after its opening one, or
  // after text, stays on the same line.
  void Indent(int delta) {
    // Take element a holding element b with text. Both opening tags set indented_in_; closing b
    // clears it and returns without a line break; closing a then finds it clear and goes on a new
    // line at depth 0.
    if (delta < 0) {
      depth_--;
      if (indented_in_) {
        indented_in_ = false;
        return;
      }
      indented_in_ = false;
    }
    // The first tag gets no line break before it, so the output does not start with an empty line.
    if (put_newline_) {
      *out_ += '\n';
    } else {
      put_newline_ = true;
    }
    for (int i = 0; i < depth_; ++i) *out_ += "  ";
    if (delta > 0) {
      depth_++;
      indented_in_ = true;
    }
  }

  std::string* out_;
  int depth_ = 0;
  // True from an opening tag until the next closing one, which tells a closing tag whether child
  // elements came before it.
  bool indented_in_ = false;
  bool put_newline_ = false;
};

// Going byte by byte keeps UTF-8 sequences whole, because the five escaped characters are ASCII.
// Tabs and line breaks pass through unchanged, unlike in EscapeRecordText.
void EscapeMapText(std::string_view s, std::string* out) {
  for (char c : s) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&apos;";
        break;
      default:
        *out += c;
    }
  }
}

// Writes v under key and recurses into objects. A list repeats the key for each item, so key "a"
// with the items "x" and nil gives an a element holding x and then an empty a element; an empty
// list writes nothing.
void MapElement(const std::string& key, const reflect::Dynamic& v, std::string* out) {
  if (v.IsNil()) {
    *out += "<" + key + "/>";
    return;
  }
  if (const auto* list = v.As<reflect::Dynamic::List>()) {
    for (const reflect::Dynamic& e : *list) MapElement(key, e, out);
    return;
  }
  *out += "<" + key + ">";
  if (const auto* m = v.As<reflect::Dynamic::Object>()) {
    for (const auto& [k, e] : *m) MapElement(k, e, out);
  } else {
    EscapeMapText(base::Sprintf("%v", v), out);
  }
  *out += "</" + key + ">";
}

}  // namespace

base::Error MarshalRecordXML(const reflect::Dynamic& v, std::string* out) {
  out->clear();
  if (v.IsNil()) return {};
  // The record is built in a scratch string, so a failure partway leaves out empty.
  std::string text;
  RecordPrinter p(&text);
  if (base::Error err = p.Value(*v.Type(), v.Value(), "")) return err;
  *out = std::move(text);
  return {};
}

base::Error MarshalMapXML(const reflect::Dynamic::Object& m, std::string* out) {
  out->clear();
  // A sole entry is written directly under its own key. An empty map gives an empty doc element,
  // and several entries share one doc element as their root.
  if (m.size() == 1) {
    MapElement(m.begin()->first, m.begin()->second, out);
    return {};
  }
  *out += "<doc>";
  for (const auto& [k, v] : m) MapElement(k, v, out);
  *out += "</doc>";
  return {};
}

}  // namespace norq::gateway::apidef
