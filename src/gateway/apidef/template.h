// Template: the definition package's text-template root, made at start-up
// and kept, carrying the two functions that body templates call. Nothing
// in this service executes a template, so the root is only the named set
// of its functions; there is no template engine behind it.
//
// "jsonMarshal"(v): the JSON encoding of v.
// "xmlMarshal"(v): a generic map (map[string]interface {}) in the
// map-to-XML form, any other value in Go's encoding/xml form (see
// xml_marshal.h).
//
// Thread-safety: the root is immutable after start-up; the functions are
// reentrant.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/error.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

using TemplateFunc = std::function<std::pair<std::string, base::Error>(const reflect::Dynamic&)>;

struct TemplateRoot {
  // Empty: the root is unnamed.
  std::string Name;
  std::map<std::string, TemplateFunc, std::less<>> Funcs;
};

std::pair<std::string, base::Error> jsonMarshal(const reflect::Dynamic& v);
std::pair<std::string, base::Error> xmlMarshal(const reflect::Dynamic& v);

extern const TemplateRoot Template;

}  // namespace norq::gateway::apidef
