#include "models/keys_values_pair.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(KeysValuesPair)

namespace {

// Go's fmt prints a nil value stored in an interface as "<nil>"; such a
// text read back from Redis stands for no value.
constexpr std::string_view kNilText = "<nil>";

std::string ValueText(const std::optional<std::string>& v) {
  if (!v || *v == kNilText) return std::string();
  return *v;
}

}  // namespace

void KeysValuesPair::ProcessResults(
    const std::map<std::string, std::optional<std::string>>& results) {
  Keys = reflect::Slice<std::string>::Empty();
  Values = reflect::Slice<std::string>::Empty();
  Keys.reserve(results.size());
  Values.reserve(results.size());
  // std::map iterates in byte order, the order the keys are answered in.
  for (const auto& [key, value] : results) {
    Keys.push_back(key);
    Values.push_back(ValueText(value));
  }
}

void KeysValuesPair::ProcessResults(const std::map<std::string, std::string>& results) {
  std::map<std::string, std::optional<std::string>> held(results.begin(), results.end());
  ProcessResults(held);
}

}  // namespace norq::models
