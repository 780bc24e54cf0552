// Document: a free-form JSON value that keeps what a generic decode into
// interface{} loses: the order of object members as read (duplicates
// included) and the exact text of numbers. For extension values and
// documents passed through unchanged.
//
// As a field of a record it decodes and encodes itself (it has Go's
// MarshalJSON and UnmarshalJSON).
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::encoding::json {

class Document {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Document>;

  Document() = default;  // null
  Document(const Document&) = default;
  Document(Document&&) noexcept = default;
  Document& operator=(const Document&) = default;
  Document& operator=(Document&&) noexcept = default;
  // Tears the tree down without recursion, whatever its depth.
  ~Document();
  static Document Bool(bool b);
  // text must be a JSON number literal; Encode reports it otherwise.
  static Document Number(std::string text);
  static Document String(std::string s);
  static Document Array(std::vector<Document> items = {});
  static Document Object(std::vector<Member> members = {});

  // Parses one JSON document (Go's syntax errors on bad input).
  static base::Error Parse(std::string_view data, Document* out);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool BoolValue() const { return bool_; }
  // The number's literal text, or the string's value.
  const std::string& Text() const { return text_; }
  const std::vector<Document>& Items() const { return items_; }
  std::vector<Document>& Items() { return items_; }
  const std::vector<Member>& Members() const { return members_; }
  std::vector<Member>& Members() { return members_; }

  // The last member named key (the one Go's decoders would keep), or null.
  const Document* Find(std::string_view key) const;
  // Find on an object; null for a value of any other type.
  const Document* ObjectMember(std::string_view key) const;
  // The text of the string member key of an object, or "" when there is
  // no such member or it holds no string.
  std::string StringMember(std::string_view key) const;
  // Replaces the value of every member named key, or appends one.
  void Set(std::string key, Document value);

  // Compact JSON in the kept order; escape_html as Go's default.
  base::Error Encode(std::string* out, bool escape_html = true) const;

  bool IsZero() const { return type_ == Type::kNull; }
  base::Error MarshalJSON(std::string* out) const;
  base::Error UnmarshalJSON(std::string_view data) { return Parse(data, this); }

  friend bool operator==(const Document& a, const Document& b) = default;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Document> items_;
  std::vector<Member> members_;
};
NORQ_RECORD(Document, "json");

}  // namespace norq::encoding::json
