/*
 * Presents a configuration record as a tree of entries that can be looked up by environment name
 * or by dotted config path. New does the work once: it copies the record, redacts the copy, builds
 * the entries from it and, when asked, adds descriptions taken from the Go source. The const
 * methods afterwards only read that state. ConfigHandler and EnvsHandler answer with the whole
 * configuration when their query value is empty and with a single entry otherwise.
 */
#include "drask/viewer.h"

#include "base/ascii.h"
#include "drask/go_field_docs.h"
#include "drask/value_text.h"
#include "encoding/json/encode.h"

namespace norq::drask {

const base::Error ErrNilConfig = base::New("invalid Config structure provided");
const base::Error ErrEmptyStruct = base::New("empty Struct in configuration");
const base::Error ErrInvalidObjectType = base::New("invalid object type");

namespace {

constexpr char kFieldNotFound[] = "{\"error\":\"field not found\"}\n";
constexpr char kEnvNotFound[] = "{\"error\":\"environment variable not found\"}\n";

// Levels of a name are joined with "_", so underscores within one level are dropped: "listen_port"
// becomes LISTENPORT.
std::string EnvKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c != '_') key.push_back(base::ToUpperASCII(c));
  }
  return key;
}

// Erases each occurrence of from, turning "port,omitempty" into "port". An empty from is not
// allowed, since it would match at the same place forever.
std::string ReplaceAll(std::string s, std::string_view from) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
    s.erase(at, from.size());
  }
  return s;
}

std::vector<EnvVar> BuildEntries(const reflect::TypeInfo& t, const void* v,
                                 const std::string& prefix, std::string path);

std::vector<EnvVar> MapItems(const reflect::TypeInfo& t, const void* v, const std::string& prefix,
                             const std::string& path) {
  std::vector<EnvVar> items;
  t.MapRange(v, [&](const void* k, const void* val) {
    EnvVar item;
    item.key = ValueText(t.Key(), k);
    item.field = item.key;
    if (t.Elem().kind() == reflect::Kind::kStruct) {
      // A record item lists its own fields under the item's key, so that
      // items of one map never share names.
      item.isStruct = true;
      item.kind = EnvVar::ValueKind::kChildren;
      // With prefix P_ and key eu_west, the names of the item's fields start with P_EUWEST_, while
      // their paths keep the key as it is written.
      item.children =
          BuildEntries(t.Elem(), val, prefix + EnvKey(item.key) + "_", path + "." + item.key);
    } else {
      item.kind = EnvVar::ValueKind::kItem;
      item.text = ValueText(t.Elem(), val);
      encoding::json::AppendValue(&item.item_json, t.Elem(), val);
      if (item.item_json.empty()) item.item_json = "null";
      item.Env = prefix + EnvKey(item.key);
      item.ConfigField = path + "." + item.key;
      item.Obfuscated = false;
    }
    items.push_back(std::move(item));
  });
  return items;
}

std::vector<EnvVar> BuildEntries(const reflect::TypeInfo& t, const void* v,
                                 const std::string& prefix, std::string path) {
  // Nested fields need a dot between path and name, so storage and host join as storage.host; the
  // top level passes an empty path and gets no leading dot.
  if (!path.empty() && path.back() != '.') path.push_back('.');
  std::vector<EnvVar> entries;
  for (const reflect::Field& f : t.Fields()) {
    if (!f.Exported()) continue;
    const reflect::TypeInfo& ft = f.Type();
    const void* fv = f.Address(v);
    EnvVar e;
    e.field = f.name;
    e.ConfigField = ReplaceAll(f.tag.Get("json"), ",omitempty");
    e.key = EnvKey(e.ConfigField.empty() || e.ConfigField == "-" ? f.name : e.ConfigField);
    if (ft.kind() == reflect::Kind::kStruct) {
      e.children = BuildEntries(ft, fv, prefix + e.key + "_", path + e.ConfigField);
      e.kind = EnvVar::ValueKind::kChildren;
      e.isStruct = true;
      // Records and maps carry no ConfigField or Env of their own, so lookups by either name reach
      // only the leaves below them.
      e.ConfigField.clear();
    } else if (ft.kind() == reflect::Kind::kMap) {
      e.children = MapItems(ft, fv, prefix + e.key + "_", path + e.ConfigField);
      e.kind = EnvVar::ValueKind::kChildren;
      e.isStruct = true;
      e.ConfigField.clear();
    } else {
      e.kind = EnvVar::ValueKind::kText;
      e.text = ValueText(ft, fv);
      e.Env = prefix + e.key;
      e.ConfigField = path + e.ConfigField;
      e.Obfuscated = f.tag.Get(kTagKey) == kObfuscate;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Searches depth first, a parent before its children, and the first match wins. The pointer leads
// into entries and is valid only as long as that vector is unchanged.
template <class Match>
const EnvVar* Find(const std::vector<EnvVar>& entries, const Match& match) {
  for (const EnvVar& e : entries) {
    if (match(e)) return &e;
    if (e.kind == EnvVar::ValueKind::kChildren) {
      if (const EnvVar* found = Find(e.children, match)) return found;
    }
  }
  return nullptr;
}

void AppendTexts(const EnvVar& e, std::vector<std::string>* out) {
  if (e.isStruct) {
    if (e.kind != EnvVar::ValueKind::kChildren) {
      out->emplace_back();
      return;
    }
    for (const EnvVar& c : e.children) AppendTexts(c, out);
    return;
  }
  std::string value = e.kind == EnvVar::ValueKind::kNone ? "" : e.ValueText();
  // An empty value is written as two quotes, so the line reads NAME=''.
  if (value.empty()) value = "''";
  out->push_back(e.Env + "=" + value);
}

httphandler::Response JSONAnswer(int status, std::string body) {
  httphandler::Response r;
  r.status = status;
  r.content_type = httphandler::kContentTypeJSON;
  r.body = std::move(body);
  return r;
}

httphandler::Response EntryAnswer(const EnvVar* e, const char* not_found) {
  if (!e || e->kind == EnvVar::ValueKind::kNone) return JSONAnswer(404, not_found);
  std::string body;
  if (e->AppendJSON(&body)) return JSONAnswer(500, "");
  body.push_back('\n');
  return JSONAnswer(200, std::move(body));
}

}  // namespace

std::pair<std::shared_ptr<Viewer>, base::Error> New(const Config* settings,
                                                    const std::string& prefix) {
  if (!settings) return {nullptr, ErrNilConfig};
  if (!settings->Object || !settings->type) return {nullptr, ErrEmptyStruct};
  const reflect::TypeInfo* type = settings->type;
  const void* object = settings->Object;
  // One pointer level is followed; a pointer to a pointer then fails the record check below.
  if (type->kind() == reflect::Kind::kPointer) {
    object = type->Pointee(object);
    type = &type->Elem();
    if (!object) return {nullptr, ErrEmptyStruct};
  }
  if (type->kind() != reflect::Kind::kStruct) return {nullptr, ErrInvalidObjectType};

  std::shared_ptr<Viewer> v(new Viewer());
  // Only the pointer is kept, so the type description must outlive the viewer.
  v->type_ = type;
  v->config = type->New();
  type->Copy(v->config.get(), object);
  v->prefix = prefix;
  v->confFilePath = settings->Path.empty() ? kDefaultPath : settings->Path;
  // This must come before BuildEntries, which stores printed texts: built earlier, the entries
  // would hold the marked values as they were.
  Redact(*type, v->config.get());
  v->envs = BuildEntries(*type, v->config.get(), prefix, "");
  if (settings->ParseComments) {
    std::vector<FieldDoc> docs;
    if (base::Error err = ParseFieldDocs(v->confFilePath, &docs)) return {nullptr, err};
    for (const FieldDoc& d : docs) {
      if (d.doc.empty()) continue;
      // Comments are matched by Go field name alone and go to the first entry found with it; names
      // without an entry are passed over.
      const EnvVar* e = Find(v->envs, [&](const EnvVar& x) { return x.field == d.field; });
      // The cast is allowed because envs belongs to v and is not const; the const comes only from
      // Find.
      if (e != nullptr) const_cast<EnvVar*>(e)->Description = d.doc;
    }
  }
  for (size_t i = 0; i < v->envs.size(); ++i) v->configMap[v->envs[i].field] = i;
  return {v, base::Error()};
}

std::vector<std::string> Viewer::ParseEnvs() const {
  std::vector<std::string> out;
  for (const EnvVar& e : envs) AppendTexts(e, &out);
  return out;
}

EnvVar Viewer::JSONNotation(const std::string& env) const {
  // Records have an empty Env, so the first test keeps an empty argument from matching one of
  // them.
  const EnvVar* e = Find(envs, [&](const EnvVar& x) { return !x.Env.empty() && x.Env == env; });
  return e ? *e : EnvVar{};
}

httphandler::Response Viewer::ConfigHandler(const httphandler::Request& req) const {
  const std::string field = req.Query("field");
  if (field.empty()) {
    std::string body;
    if (encoding::json::AppendValue(&body, *type_, config.get())) return JSONAnswer(500, "");
    body.push_back('\n');
    return JSONAnswer(200, std::move(body));
  }
  return EntryAnswer(
      Find(envs, [&](const EnvVar& x) { return !x.ConfigField.empty() && x.ConfigField == field; }),
      kFieldNotFound);
}

httphandler::Response Viewer::EnvsHandler(const httphandler::Request& req) const {
  const std::string env = req.Query("env");
  if (env.empty()) {
    std::string body;
    if (encoding::json::Marshal(reflect::Slice<std::string>(ParseEnvs()), &body))
      return JSONAnswer(500, "");
    body.push_back('\n');
    return JSONAnswer(200, std::move(body));
  }
  // The copy lives until the answer is built, so its address can be passed on; an empty Env marks
  // a miss.
  const EnvVar found = JSONNotation(env);
  return EntryAnswer(found.Env.empty() ? nullptr : &found, kEnvNotFound);
}

}  // namespace norq::drask
