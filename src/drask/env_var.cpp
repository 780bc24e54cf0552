/*
 * Renders an environment variable as text and as JSON. In both forms the value's kind selects the
 * output, and children are visited recursively in order of their field names, so the result does
 * not depend on the order in which they were added.
 */
#include <algorithm>

#include "drask/viewer.h"
#include "encoding/json/encode.h"

namespace norq::drask {
namespace {

// Encodes into a local string first, so a failure leaves the output untouched.
base::Error AppendString(std::string* out, const std::string& s) {
  std::string quoted;
  if (base::Error err = encoding::json::Marshal(s, &quoted)) return err;
  *out += quoted;
  return {};
}

}  // namespace

std::string EnvVar::ValueText() const {
  switch (kind) {
    case ValueKind::kText:
    case ValueKind::kItem:
      return text;
    case ValueKind::kChildren: {
      // Pointers are sorted because the method is const and the children must keep their own
      // order. Children a (Env A, text 1) and b (Env B, text 2) give "map[a:A:1 b:B:2]".
      std::vector<const EnvVar*> sorted;
      for (const EnvVar& c : children) sorted.push_back(&c);
      std::sort(sorted.begin(), sorted.end(),
                [](const EnvVar* a, const EnvVar* b) { return a->field < b->field; });
      std::string out = "map[";
      for (size_t i = 0; i < sorted.size(); ++i) {
        if (i) out.push_back(' ');
        out += sorted[i]->field + ":" + sorted[i]->String();
      }
      return out + "]";
    }
    case ValueKind::kNone:
      break;
  }
  return "<nil>";
}

std::string EnvVar::String() const { return Env + ":" + ValueText(); }

base::Error EnvVar::AppendJSON(std::string* out) const {
  const size_t start = out->size();
  out->push_back('{');
  auto member = [&](const char* name) {
    // An opening brace as last character means that this is the first member, which takes no
    // comma.
    if (out->back() != '{') out->push_back(',');
    *out += '"';
    *out += name;
    *out += "\":";
  };
  base::Error err;
  if (!ConfigField.empty()) {
    member("config_field");
    err = AppendString(out, ConfigField);
  }
  if (!err && !Env.empty()) {
    member("env");
    err = AppendString(out, Env);
  }
  if (!err && !Description.empty()) {
    member("description");
    err = AppendString(out, Description);
  }
  if (!err) {
    // Written even when there is nothing to show, as null, whereas the members above are left out
    // when empty.
    member("value");
    switch (kind) {
      case ValueKind::kNone:
        *out += "null";
        break;
      case ValueKind::kText:
        err = AppendString(out, text);
        break;
      case ValueKind::kItem:
        *out += item_json;
        break;
      case ValueKind::kChildren: {
        // A Go map: members sorted by key.
        std::vector<const EnvVar*> sorted;
        for (const EnvVar& c : children) sorted.push_back(&c);
        // A stable sort keeps children with equal fields in their given order; each is written.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const EnvVar* a, const EnvVar* b) { return a->field < b->field; });
        out->push_back('{');
        for (size_t i = 0; i < sorted.size() && !err; ++i) {
          if (i) out->push_back(',');
          err = AppendString(out, sorted[i]->field);
          out->push_back(':');
          if (!err) err = sorted[i]->AppendJSON(out);
        }
        out->push_back('}');
        break;
      }
    }
  }
  // Left out when unset, so false and "not stated" remain distinct.
  if (!err && Obfuscated) {
    member("obfuscated");
    *out += *Obfuscated ? "true" : "false";
  }
  if (err) {
    // Cuts off whatever this call appended, including a half-written child, so the caller's
    // earlier text survives an error.
    out->resize(start);
    return err;
  }
  out->push_back('}');
  return {};
}

}  // namespace norq::drask
