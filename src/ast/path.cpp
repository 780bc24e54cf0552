/*
 * Turns response paths and their items into text and JSON, and reads single items back from JSON.
 * An item's Kind decides which of its two values is written, while parsing sets Kind from the form
 * of the input: quoted text gives a field name, a number gives an index. Both text forms of a path
 * share one joining helper and differ only in separator and brackets.
 */
#include "ast/path.h"

#include "base/strconv.h"

namespace norq::ast {

void AppendJSONStringContent(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Read as unsigned, since bytes from 0x80 up could be negative as plain char and fall into the
  // control branch. They pass through unchanged, which keeps UTF-8 text whole.
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string ByteSliceMarshalJSON(ByteSlice bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  AppendJSONStringContent(out, bytes);
  out += '"';
  return out;
}

base::Error PathItem::MarshalJSON(std::string* out) const {
  switch (Kind) {
    case PathKind::ArrayIndex:
      *out = std::to_string(ArrayIndex);
      return {};
    case PathKind::FieldName:
      *out = ByteSliceMarshalJSON(FieldName);
      return {};
    default:
      out->clear();
      return base::New("cannot marshal unknown PathKind");
  }
}

base::Error PathItem::UnmarshalJSON(std::string_view data, bool absent) {
  if (absent) return base::New("data must not be nil");
  // Needs two characters, so that a lone quote is not taken as both the opening and the closing
  // one.
  if (data.size() >= 2 && data.front() == '"' && data.back() == '"') {
    Kind = PathKind::FieldName;
    FieldName = std::string(data.substr(1, data.size() - 2));
    return {};
  }
  if (data.empty() || data == "\"") return base::New("path item must be a quoted name or a number");
  int64_t value = 0;
  // Parsed into a local with a 32-bit limit: 2147483647 passes and 2147483648 fails, leaving the
  // item as it was.
  if (base::Error err = base::ParseInt(data, 10, 32, &value)) return err;
  Kind = PathKind::ArrayIndex;
  ArrayIndex = value;
  return {};
}

bool Path::Equals(const Path& other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); i++) {
    const PathItem& a = (*this)[i];
    const PathItem& b = other[i];
    if (a.Kind != b.Kind) return false;
    if (a.Kind == PathKind::ArrayIndex && a.ArrayIndex != b.ArrayIndex) return false;
    // Compared for index items too, so two equal indexes with different field names are not equal.
    if (a.FieldName != b.FieldName) return false;
  }
  return true;
}

namespace {

// An item of unknown kind adds no text but keeps its separator: unknown followed by index 2 gives
// ",2".
std::string Join(const Path& path, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    if (i > 0) out += sep;
    const PathItem& item = path[i];
    if (item.Kind == PathKind::ArrayIndex) {
      out += std::to_string(item.ArrayIndex);
    } else if (item.Kind == PathKind::FieldName) {
      out += item.FieldName.empty() ? "query" : item.FieldName;
    }
  }
  return out;
}

}  // namespace

std::string Path::String() const {
  std::string out = "[";
  out += Join(*this, ",");
  out += ']';
  return out;
}

std::string Path::DotDelimitedString() const { return Join(*this, "."); }

}  // namespace norq::ast
