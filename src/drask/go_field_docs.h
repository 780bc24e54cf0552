// The documentation comments of the record fields in a Go source file, for
// the viewer's comment parsing.
//
// The file is read as Go source: its tokens, comments and literals are
// checked as Go's scanner does, it must open with its package clause and
// its brackets must balance; the rest of Go's grammar is not checked (a
// bracket out of place reads "expected '}', found ')'" where Go would name
// the construct it expected). The field lists of every struct type (named
// or written inline in another field's type) are read. A field's comment
// is the group of comments that ends on the line just before the field,
// as go/ast's Doc: markers and the first blank of a line comment removed,
// directive lines (//go:embed) dropped. A comment after a field on its own
// line belongs to that field's line, not to the next field.
//
// Errors read as Go's parser prints the first one ("config:3:1: expected
// 'package', found 'EOF'"), or as the error of opening the file.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace norq::drask {

struct FieldDoc {
  std::string field;
  std::string doc;  // blanks trimmed at both ends; empty without a comment
};

// Every field of every struct type in the file at path, in source order.
base::Error ParseFieldDocs(const std::string& path, std::vector<FieldDoc>* out);

// The same for source text already read; name stands for the file in
// error positions.
base::Error ParseFieldDocsText(const std::string& name, const std::string& src,
                               std::vector<FieldDoc>* out);

}  // namespace norq::drask
