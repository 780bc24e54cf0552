/*
 * Reads JSON text into a tree of Document values, lets callers look up and change members, and
 * writes the tree back as compact JSON. Parse runs Validate first, and the Builder relies on that:
 * it skips over expected characters without checking them. Building and destroying use explicit
 * stacks, while Encode recurses and asks StackLow before entering an array or object.
 */
#include "encoding/json/document.h"

#include "encoding/json/byte_scan.h"
#include "encoding/json/number_format.h"
#include "encoding/json/scanner.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"

namespace norq::encoding::json {

namespace {

// Builds the tree of an already validated document, without recursion so
// that nesting depth never threatens the stack.
class Builder {
 public:
  explicit Builder(std::string_view data) : data_(data) {}

  Document Run() {
    Document root;
    // The pointers stay valid because just the innermost container grows: a new slot may move its
    // finished siblings, but a vector that holds an open container is not appended to until that
    // container closes.
    std::vector<Document*> open;  // containers being filled
    Document* slot = &root;
    while (true) {
      SkipSpace();
      char c = data_[i_];
      if (c == '{' || c == '[') {
        ++i_;
        *slot = c == '{' ? Document::Object() : Document::Array();
        open.push_back(slot);
        SkipSpace();
        // An empty container has no slot to fill, so it is closed here and goes on to the loop
        // below like a finished scalar.
        if (data_[i_] == '}' || data_[i_] == ']') {
          ++i_;
          open.pop_back();
        } else {
          slot = NextSlot(open.back());
          continue;
        }
      } else {
        *slot = Scalar();
      }
      // Close every container that ends here; continue with the next slot.
      while (!open.empty()) {
        SkipSpace();
        // In valid input this is a comma or a closing bracket. For [[1],2] the ']' after 1 pops
        // the inner array, then the ',' leaves the loop with the outer one still open.
        char d = data_[i_++];
        if (d == ',') break;
        open.pop_back();
      }
      if (open.empty()) return root;
      slot = NextSlot(open.back());
    }
  }

 private:
  void SkipSpace() {
    while (i_ < data_.size() && IsSpace(data_[i_])) ++i_;
  }
  // Takes the index of the opening quote and returns the index just past the closing one. A
  // backslash skips the character after it, so for "a\"b" the quote at index 3 is passed over and
  // the result is 6.
  size_t StringEnd(size_t i) const {
    for (++i; i < data_.size(); ++i) {
      if (data_[i] == '"') return i + 1;
      if (data_[i] == '\\') ++i;
    }
    return data_.size();
  }
  // Appends a null value to the container and returns its address for Run to fill. For an object
  // it first consumes the key and the colon, leaving i_ just before the value.
  Document* NextSlot(Document* container) {
    if (container->type() == Document::Type::kArray) {
      container->Items().emplace_back();
      return &container->Items().back();
    }
    SkipSpace();
    size_t end = StringEnd(i_);
    std::string key;
    Unquote(data_.substr(i_, end - i_), &key);
    i_ = end;
    SkipSpace();
    ++i_;  // ':'
    container->Members().emplace_back(std::move(key), Document());
    return &container->Members().back().second;
  }
  Document Scalar() {
    char c = data_[i_];
    if (c == '"') {
      size_t end = StringEnd(i_);
      std::string s;
      Unquote(data_.substr(i_, end - i_), &s);
      i_ = end;
      return Document::String(std::move(s));
    }
    if (c == 't' || c == 'f' || c == 'n') {
      i_ += c == 'f' ? 5 : 4;
      return c == 'n' ? Document() : Document::Bool(c == 't');
    }
    size_t start = i_;
    while (i_ < data_.size() && !IsSpace(data_[i_]) && data_[i_] != ',' && data_[i_] != ']' &&
           data_[i_] != '}') {
      ++i_;
    }
    return Document::Number(std::string(data_.substr(start, i_ - start)));
  }

  std::string_view data_;
  size_t i_ = 0;
};

}  // namespace

// Children that have children of their own are moved into work, which leaves them empty in place,
// so when d dies its remaining children take the early return. Otherwise the vectors' destructors
// would nest once per level of the tree.
Document::~Document() {
  if (items_.empty() && members_.empty()) return;
  std::vector<Document> work;
  auto take = [&work](Document& d) {
    for (Document& item : d.items_) {
      if (!item.items_.empty() || !item.members_.empty()) work.push_back(std::move(item));
    }
    for (Member& m : d.members_) {
      if (!m.second.items_.empty() || !m.second.members_.empty()) {
        work.push_back(std::move(m.second));
      }
    }
  };
  take(*this);
  while (!work.empty()) {
    Document d = std::move(work.back());
    work.pop_back();
    take(d);
  }
}

Document Document::Bool(bool b) {
  Document d;
  d.type_ = Type::kBool;
  d.bool_ = b;
  return d;
}

Document Document::Number(std::string text) {
  Document d;
  d.type_ = Type::kNumber;
  d.text_ = std::move(text);
  return d;
}

Document Document::String(std::string s) {
  Document d;
  d.type_ = Type::kString;
  d.text_ = std::move(s);
  return d;
}

Document Document::Array(std::vector<Document> items) {
  Document d;
  d.type_ = Type::kArray;
  d.items_ = std::move(items);
  return d;
}

Document Document::Object(std::vector<Member> members) {
  Document d;
  d.type_ = Type::kObject;
  d.members_ = std::move(members);
  return d;
}

base::Error Document::Parse(std::string_view data, Document* out) {
  // A failed check returns before *out is touched, so the caller keeps the old value.
  if (base::Error err = Validate(data)) return err;
  *out = Builder(data).Run();
  return base::Error();
}

const Document* Document::Find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

const Document* Document::ObjectMember(std::string_view key) const {
  return type_ == Type::kObject ? Find(key) : nullptr;
}

std::string Document::StringMember(std::string_view key) const {
  const Document* v = ObjectMember(key);
  return v && v->type() == Type::kString ? v->Text() : "";
}

void Document::Set(std::string key, Document value) {
  bool found = false;
  for (Member& m : members_) {
    if (m.first == key) {
      // Copied rather than moved, since several members may share the key and each needs the
      // value.
      m.second = value;
      found = true;
    }
  }
  if (!found) members_.emplace_back(std::move(key), std::move(value));
}

// Appends to *out while walking the tree, so after an error the part written so far is still
// there.
base::Error Document::Encode(std::string* out, bool escape_html) const {
  switch (type_) {
    case Type::kNull:
      *out += "null";
      break;
    case Type::kBool:
      *out += bool_ ? "true" : "false";
      break;
    case Type::kNumber:
      if (!IsValidNumber(text_)) {
        std::string q;
        AppendQuoted(q, text_, false);
        return base::New("json: invalid number literal " + q);
      }
      *out += text_;
      break;
    case Type::kString:
      AppendQuoted(*out, text_, escape_html);
      break;
    case Type::kArray:
      if (StackLow()) return ErrExceededMaxDepth;
      out->push_back('[');
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out->push_back(',');
        if (base::Error err = items_[i].Encode(out, escape_html)) return err;
      }
      out->push_back(']');
      break;
    case Type::kObject:
      if (StackLow()) return ErrExceededMaxDepth;
      out->push_back('{');
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i > 0) out->push_back(',');
        AppendQuoted(*out, members_[i].first, escape_html);
        out->push_back(':');
        if (base::Error err = members_[i].second.Encode(out, escape_html)) return err;
      }
      out->push_back('}');
      break;
  }
  return base::Error();
}

base::Error Document::MarshalJSON(std::string* out) const {
  out->clear();
  // The encoder applies its own HTML escaping to what a marshaler returns.
  return Encode(out, false);
}

}  // namespace norq::encoding::json
