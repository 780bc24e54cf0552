/*
 * Builds the texts of AWS errors and finds a service's error code in an error chain.
 */
#include "cloud/aws/api_error.h"

#include "base/gofmt.h"

namespace norq::cloud::aws {

std::string APIError::Message() const {
  std::string out = base::Sprintf(
      "operation error %s: %s, https response error StatusCode: %d, RequestID: %s, %s", Service,
      Operation, int64_t(StatusCode), RequestID, Code);
  if (!ErrorMessage.empty()) out += ": " + ErrorMessage;
  return out;
}

std::string ErrorCode(const base::Error& err) {
  const APIError* e = base::As<APIError>(err);
  return e ? e->Code : "";
}

base::Error OperationError(const std::string& service, const std::string& operation,
                           base::Error cause) {
  // %w keeps the cause in the chain, so ErrorCode still finds an APIError inside it.
  return base::Errorf("operation error %s: %s, %w", service, operation, cause);
}

}  // namespace norq::cloud::aws
