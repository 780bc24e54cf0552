/*
 * Spreads a map of status codes and counts over the counters of Code, finding each counter through
 * its JSON tag.
 */
#include "analytics/code.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(Code)

namespace {

// The field whose JSON key is key, or null.
int64_t* FieldFor(Code& code, const std::string& key) {
  for (const reflect::Field& f : reflect::TypeOf<Code>().Fields()) {
    if (f.tag.Get("json") == key) return static_cast<int64_t*>(f.Address(&code));
  }
  return nullptr;
}

}  // namespace

void Code::ProcessStatusCodes(const reflect::Map<std::string, int64_t>& errorMap) {
  for (const auto& [code, count] : errorMap) {
    if (int64_t* exact = FieldFor(*this, code)) {
      *exact = count;
    } else if (!code.empty()) {
      // Code "418" has no field of its own, so its count is added to that of "4x".
      if (int64_t* group = FieldFor(*this, code.substr(0, 1) + "x")) *group += count;
    }
  }
}

}  // namespace norq::analytics
