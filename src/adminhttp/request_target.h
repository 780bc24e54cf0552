// ParseTarget: splits an HTTP request target into its decoded path and
// query parameters, as Go's net/url does for a server request ("%XX"
// decoded in both; "+" is a blank in the query only; each parameter keeps
// its first value). A malformed escape makes the target invalid.
//
// Thread-safety: pure function.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace norq::adminhttp {

bool ParseTarget(std::string_view target, std::string* path,
                 std::map<std::string, std::string>* query);

}  // namespace norq::adminhttp
