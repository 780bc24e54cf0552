/*
 * Turns filters and sort texts into server documents by dispatching on the dynamic type of each
 * value. buildQuery walks the filter once and, by key and type, copies a value, wraps it in "$in"
 * or hands a nested DBM to OperatorDocument, which quotes texts with QuoteMeta before they become
 * patterns. buildLimitQuery parses its text from left to right: an optional "$kind:" prefix, then
 * an optional sign, then the field. The functions share no state, and the results are new
 * documents.
 */
#include "persistent/internal/driver/mongo/query.h"

#include "encoding/bson/primitive.h"
#include "persistent/model/object_id.h"
#include "reflect/dynamic.h"
#include "reflect/kind.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using reflect::Dynamic;

bool IsList(const Dynamic& v) { return !v.IsNil() && v.Type()->kind() == reflect::Kind::kSlice; }

// The texts of a list of texts ([]string, or []interface{} holding only
// texts); false for any other list.
bool Texts(const Dynamic& v, std::vector<std::string>* out) {
  if (auto* s = v.As<reflect::Slice<std::string>>()) {
    out->assign(s->begin(), s->end());
    return true;
  }
  if (auto* l = v.As<Dynamic::List>()) {
    for (const Dynamic& e : *l) {
      auto* t = e.As<std::string>();
      // out may already hold the texts before this element; buildQuery ignores them when the
      // result is false.
      if (t == nullptr) return false;
      out->push_back(*t);
    }
    return true;
  }
  return false;
}

// Folds the operators into one condition in iteration order. A text "$i" or "$text" replaces
// whatever was gathered before it. Other operators join an existing document, but add nothing once
// "$i" has made the condition a bare Regex.
Dynamic OperatorDocument(const model::DBM& d) {
  Dynamic cond;  // nothing, an operator document (DBM) or a regular expression
  for (const auto& [op, v] : d) {
    if (op == "$i") {
      auto* text = v.As<std::string>();
      if (text == nullptr) continue;
      cond = Dynamic::Of(encoding::bson::Regex{"^" + QuoteMeta(*text) + "$", "i"});
    } else if (op == "$text") {
      auto* text = v.As<std::string>();
      if (text == nullptr) continue;
      cond = Dynamic::Of(
          model::DBM{{"$regex", Dynamic::Of(encoding::bson::Regex{QuoteMeta(*text), "i"})}});
    } else if (cond.IsNil()) {
      cond = Dynamic::Of(model::DBM{{op, v}});
    } else if (auto* doc = cond.MutableAs<model::DBM>()) {
      (*doc)[op] = v;
    }
  }
  // With no usable operator, as in {"$i": 1}, the condition is an empty document rather than nil.
  if (cond.IsNil()) cond = Dynamic::Of(model::DBM(model::DBM::norq_base::Empty()));
  return cond;
}

}  // namespace

std::string QuoteMeta(std::string_view s) {
  std::string out;
  // Works byte by byte: the bytes of a multi-byte UTF-8 character match no case and pass through
  // unchanged.
  for (char c : s) {
    switch (c) {
      case '\\':
      case '.':
      case '+':
      case '*':
      case '?':
      case '(':
      case ')':
      case '|':
      case '[':
      case ']':
      case '{':
      case '}':
      case '^':
      case '$':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

bool IsReservedKey(std::string_view key) {
  return key == "_sort" || key == "_limit" || key == "_offset" || key == "_collection" ||
         key == "_date_sharding";
}

bool PlainInt(const model::DBM& q, const std::string& key, long long* out) {
  const Dynamic* v = q.Get(key);
  if (v == nullptr) return false;
  auto* i = v->As<reflect::GoInt>();
  if (i == nullptr) return false;
  *out = *i;
  return true;
}

model::DBM buildQuery(const model::DBM& q) {
  model::DBM out(model::DBM::norq_base::Empty());
  for (const auto& [key, value] : q) {
    if (IsReservedKey(key)) continue;
    if (key == "_id" && value.As<model::ObjectID>() != nullptr) {
      out[key] = value;
    } else if (auto* nested = value.As<model::DBM>()) {
      out[key] = OperatorDocument(*nested);
    } else if (key != "$or" && IsList(value)) {
      std::vector<std::string> texts;
      if (key == "_id" && Texts(value, &texts)) {
        // Starts as an empty, non-nil list, so "$in" still gets a list when no text is an
        // identifier.
        Dynamic::List ids = Dynamic::List::Empty();
        for (const std::string& t : texts) {
          if (model::IsObjectIDHex(t)) ids.push_back(Dynamic::Of(model::ObjectIDHex(t)));
        }
        out[key] = Dynamic::Of(model::DBM{{"$in", Dynamic::Of(std::move(ids))}});
      } else {
        out[key] = Dynamic::Of(model::DBM{{"$in", value}});
      }
    } else {
      out[key] = value;
    }
  }
  return out;
}

model::DBM buildLimitQuery(std::string_view s) {
  model::DBM out(model::DBM::norq_base::Empty());
  if (s.empty()) return out;
  std::string_view kind;
  if (s.front() == '$') {
    const size_t colon = s.find(':');
    // Both the kind and the field need at least one character. "$textScore:score" has its colon at
    // 10, giving kind "textScore" and field "score"; "$a:" fails the test and stays whole as a
    // field name.
    if (colon != std::string_view::npos && colon > 1 && colon < s.size() - 1) {
      kind = s.substr(1, colon - 1);
      s = s.substr(colon + 1);
    }
  }
  reflect::GoInt direction = 1;
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
  } else if (!s.empty() && s.front() == '-') {
    s.remove_prefix(1);
    direction = -1;
  }
  // Any other kind is dropped and its field sorts by direction: "$other:x" gives {"x": 1}. For
  // textScore a sign is stripped but has no effect.
  if (kind == "textScore") {
    out[std::string(s)] = Dynamic::Of(model::DBM{{"$meta", Dynamic::Of(std::string("textScore"))}});
  } else {
    out[std::string(s)] = Dynamic::Of(direction);
  }
  return out;
}

}  // namespace norq::persistent::internal::driver::mongo
