/*
 * Keeps two tables under one mutex, name to type and type to name, so lookups work in both
 * directions. RegisterName checks both tables before writing to either, so a refused registration
 * changes nothing. Types are identified by the address of their TypeInfo, which must stay valid as
 * long as the tables are used.
 */
#include "reflect/registry.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace norq::reflect {

namespace {

struct Tables {
  std::mutex mu;
  std::map<std::string, const TypeInfo*, std::less<>> by_name;
  std::unordered_map<const TypeInfo*, std::string> by_type;
};

Tables& Get() {
  // Not freed, so the tables remain usable while static objects are destroyed at exit.
  static Tables* t = new Tables();
  return *t;
}

}  // namespace

base::Error RegisterName(std::string name, const TypeInfo& type) {
  Tables& t = Get();
  std::lock_guard<std::mutex> lock(t.mu);
  auto by_type = t.by_type.find(&type);
  if (by_type != t.by_type.end() && by_type->second != name) {
    return base::New("gob: registering duplicate names for " + type.String() + ": \"" +
                     by_type->second + "\" != \"" + name + "\"");
  }
  auto by_name = t.by_name.find(name);
  if (by_name != t.by_name.end() && by_name->second != &type) {
    return base::New("gob: registering duplicate types for \"" + name +
                     "\": " + by_name->second->String() + " != " + type.String());
  }
  // emplace leaves an existing entry alone, which makes a repeated registration harmless. The name
  // is copied here and moved only in the second call.
  t.by_name.emplace(name, &type);
  t.by_type.emplace(&type, std::move(name));
  return base::Error();
}

base::Error Register(const TypeInfo& type) { return RegisterName(type.String(), type); }

const TypeInfo* LookupName(std::string_view name) {
  Tables& t = Get();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.by_name.find(name);
  return it == t.by_name.end() ? nullptr : it->second;
}

std::string RegisteredName(const TypeInfo& type) {
  Tables& t = Get();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.by_type.find(&type);
  return it == t.by_type.end() ? std::string() : it->second;
}

}  // namespace norq::reflect
