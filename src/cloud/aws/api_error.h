// An error answer of an AWS service: its HTTP status, request id and the
// error code that callers classify by (ResourceNotFoundException,
// AccessDenied, ...). Its text follows the form of AWS's Go SDK
// ("operation error <service>: <operation>, https response error
// StatusCode: 400, RequestID: ..., <code>: <message>").
//
// Thread-safety: immutable values.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::cloud::aws {

class APIError final : public base::ErrorImpl {
 public:
  APIError(std::string service, std::string operation, long status, std::string request_id,
           std::string code, std::string message)
      : Service(std::move(service)),
        Operation(std::move(operation)),
        StatusCode(status),
        RequestID(std::move(request_id)),
        Code(std::move(code)),
        ErrorMessage(std::move(message)) {}
  std::string Message() const override;

  std::string Service;
  std::string Operation;
  long StatusCode;
  std::string RequestID;
  std::string Code;
  std::string ErrorMessage;
};

// The service's error code anywhere in err's chain, or "".
std::string ErrorCode(const base::Error& err);

// "operation error <service>: <operation>, <cause>", wrapping cause.
base::Error OperationError(const std::string& service, const std::string& operation,
                           base::Error cause);

}  // namespace norq::cloud::aws
