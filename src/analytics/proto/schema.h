// The analytics record's protobuf schema (analytics.proto, package
// normalproto): the generated messages, registered with the protobuf
// runtime when the program starts, and the schema's own operations that
// the generated C++ code does not provide under the same names.
//
// Thread-safety: every function may be called from any thread; the
// compressed descriptor is made once, under a once-only guard.
#pragma once

#include <string>

#include "analytics/proto/analytics.pb.h"

namespace norq::analytics::proto {

// The enum value's name from the registered descriptor; a number without a
// name prints as its decimal digits.
std::string GraphQLOperationsString(int value);

// The serialised file descriptor of analytics.proto.
const std::string& file_analytics_proto_rawDesc();
// The same bytes gzip-compressed, made on the first call and kept.
const std::string& file_analytics_proto_rawDescGZIP();

}  // namespace norq::analytics::proto
