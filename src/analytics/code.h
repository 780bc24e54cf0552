// Code: the 21 status-code counters that every SQL aggregate row embeds
// (columns "code_" and the JSON key), and ProcessStatusCodes, which spreads
// a counter's error map over them.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::analytics {

struct Code {
  int64_t Code1x = 0;
  int64_t Code200 = 0;
  int64_t Code201 = 0;
  int64_t Code2x = 0;
  int64_t Code301 = 0;
  int64_t Code302 = 0;
  int64_t Code303 = 0;
  int64_t Code304 = 0;
  int64_t Code3x = 0;
  int64_t Code400 = 0;
  int64_t Code401 = 0;
  int64_t Code403 = 0;
  int64_t Code404 = 0;
  int64_t Code429 = 0;
  int64_t Code4x = 0;
  int64_t Code500 = 0;
  int64_t Code501 = 0;
  int64_t Code502 = 0;
  int64_t Code503 = 0;
  int64_t Code504 = 0;
  int64_t Code5x = 0;

  // A code that names a field sets it to the count; any other code adds
  // its count to the field of its first digit and "x"; anything else is
  // dropped.
  void ProcessStatusCodes(const reflect::Map<std::string, int64_t>& errorMap);
};
NORQ_RECORD(Code, "analytics", (Code1x, R"(json:"1x")"), (Code200, R"(json:"200")"),
            (Code201, R"(json:"201")"), (Code2x, R"(json:"2x")"), (Code301, R"(json:"301")"),
            (Code302, R"(json:"302")"), (Code303, R"(json:"303")"), (Code304, R"(json:"304")"),
            (Code3x, R"(json:"3x")"), (Code400, R"(json:"400")"), (Code401, R"(json:"401")"),
            (Code403, R"(json:"403")"), (Code404, R"(json:"404")"), (Code429, R"(json:"429")"),
            (Code4x, R"(json:"4x")"), (Code500, R"(json:"500")"), (Code501, R"(json:"501")"),
            (Code502, R"(json:"502")"), (Code503, R"(json:"503")"), (Code504, R"(json:"504")"),
            (Code5x, R"(json:"5x")"));
NORQ_RECORD_EXTERN(Code)

}  // namespace norq::analytics
