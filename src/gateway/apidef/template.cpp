/*
 * Provides the two template functions and the root that names them. Each returns its text beside
 * the error, so check the error before using the text.
 */
#include "gateway/apidef/template.h"

#include "encoding/json/encode.h"
#include "gateway/apidef/xml_marshal.h"

namespace norq::gateway::apidef {

std::pair<std::string, base::Error> jsonMarshal(const reflect::Dynamic& v) {
  std::string out;
  base::Error err = encoding::json::Marshal(v, &out);
  return {std::move(out), std::move(err)};
}

std::pair<std::string, base::Error> xmlMarshal(const reflect::Dynamic& v) {
  std::string out;
  base::Error err;
  // Only a value holding an Object takes the map form; records, lists, strings and an empty
  // Dynamic go to the record encoder.
  if (const auto* m = v.As<reflect::Dynamic::Object>()) {
    err = MarshalMapXML(*m, &out);
  } else {
    err = MarshalRecordXML(v, &out);
  }
  return {std::move(out), std::move(err)};
}

const TemplateRoot Template{"", {{"jsonMarshal", jsonMarshal}, {"xmlMarshal", xmlMarshal}}};

}  // namespace norq::gateway::apidef
