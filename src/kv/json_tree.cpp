#include "kv/json_tree.h"

#include <algorithm>

#include "encoding/json/errors.h"
#include "encoding/json/stream.h"

namespace norq::kv {

namespace {

constexpr std::string_view kInvalidCharacter = "invalid character '";

// "invalid character 'x' looking for ..." without the 'x'. Go quotes the
// character itself with single quotes, so the quote that ends it is the
// first one followed by a space.
std::string MaskCharacter(const std::string& msg) {
  if (msg.rfind(kInvalidCharacter, 0) != 0) return msg;
  size_t end = msg.find("' ", kInvalidCharacter.size());
  if (end == std::string::npos) return msg;
  std::string rest = msg.substr(end + 2);
  // A literal's expectation names the value's first character.
  if (rest.rfind("in literal ", 0) == 0) rest = "in literal";
  return "invalid character " + rest;
}

}  // namespace

base::Error DecodeFirst(std::string_view in, Document* out, bool mask) {
  *out = Document();
  encoding::json::Decoder dec(in);
  dec.UseNumber();
  base::Error err = dec.Decode(out);
  if (err && mask && base::As<encoding::json::SyntaxError>(err) != nullptr) {
    return base::New(MaskCharacter(err.Message()));
  }
  return err;
}

bool ValidJson(std::string_view in) {
  Document doc;
  return !Document::Parse(in, &doc);
}

void SortMembers(Document* doc) {
  if (doc->type() == Document::Type::kArray) {
    for (Document& item : doc->Items()) SortMembers(&item);
    return;
  }
  if (doc->type() != Document::Type::kObject) return;
  auto& members = doc->Members();
  // Stable, so that of equal names the last one read stays last.
  std::stable_sort(
      members.begin(), members.end(),
      [](const Document::Member& a, const Document::Member& b) { return a.first < b.first; });
  std::vector<Document::Member> kept;
  kept.reserve(members.size());
  for (auto& m : members) {
    if (!kept.empty() && kept.back().first == m.first) {
      kept.back().second = std::move(m.second);
    } else {
      kept.push_back(std::move(m));
    }
  }
  members = std::move(kept);
  for (auto& m : members) SortMembers(&m.second);
}

base::Error EncodeSorted(Document doc, bool escape_html, std::string* out) {
  SortMembers(&doc);
  out->clear();
  return doc.Encode(out, escape_html);
}

}  // namespace norq::kv
