// ByteSlice, the form in which names are handed in and out of the library,
// and Path, the place of a value in a GraphQL response, with their text and
// JSON forms.
//
// A ByteSlice is a view: it reads storage that belongs to someone else (in
// the library, a document's input) and stays valid only as long as that
// storage does. A PathItem owns its field name, so a path copied into an
// error report outlives the document.
//
// Thread-safety: plain values and pure functions; no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/kinds.h"
#include "base/error.h"

namespace norq::ast {

using ByteSlice = std::string_view;

// The JSON string of bytes: quoted, with the characters that JSON does not
// allow raw in a string (", \ and control characters) escaped.
std::string ByteSliceMarshalJSON(ByteSlice bytes);
// Appends the escaped content (without the quotes) to out.
void AppendJSONStringContent(std::string& out, std::string_view bytes);

struct PathItem {
  PathKind Kind = UnknownPathKind;
  int64_t ArrayIndex = 0;
  std::string FieldName;

  // A number for a list index, a quoted name for a field; an error for any
  // other kind.
  base::Error MarshalJSON(std::string* out) const;
  // A quoted text becomes a field name (escapes are kept as written), else
  // a signed 32-bit decimal becomes a list index; the item is unchanged on
  // error.
  base::Error UnmarshalJSON(std::string_view data, bool absent = false);
};

class Path : public std::vector<PathItem> {
 public:
  using std::vector<PathItem>::vector;

  bool Equals(const Path& other) const;
  // "[a,0,b]"; an empty field name prints as "query".
  std::string String() const;
  // "a.0.b".
  std::string DotDelimitedString() const;
};

}  // namespace norq::ast
