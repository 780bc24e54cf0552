/*
 * Answers questions about the schema from the descriptors registered with the protobuf runtime: an
 * enum value's name by number, and the file's serialised descriptor, from which the gzip form is
 * made. Both byte strings are built once, on first use, and later calls return references to the
 * same strings.
 */
#include "analytics/proto/schema.h"

#include <google/protobuf/descriptor.pb.h>
#include <zlib.h>

#include <mutex>

namespace norq::analytics::proto {

std::string GraphQLOperationsString(int value) {
  const auto* v = normalproto::GraphQLOperations_descriptor()->FindValueByNumber(value);
  return v ? v->name() : std::to_string(value);
}

const std::string& file_analytics_proto_rawDesc() {
  static const std::string* desc = [] {
    google::protobuf::FileDescriptorProto fdp;
    normalproto::AnalyticsRecord::descriptor()->file()->CopyTo(&fdp);
    auto* s = new std::string();
    fdp.SerializeToString(s);
    return s;
  }();
  return *desc;
}

const std::string& file_analytics_proto_rawDescGZIP() {
  static std::once_flag once;
  static std::string gz;
  std::call_once(once, [] {
    const std::string& raw = file_analytics_proto_rawDesc();
    z_stream zs{};
    // 16 + 15 window bits: a gzip wrapper around the deflate stream.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the buffer so that a single Z_FINISH call can write the whole stream;
    // total_out then trims it to the bytes written.
    gz.resize(deflateBound(&zs, raw.size()) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(gz.data());
    zs.avail_out = static_cast<uInt>(gz.size());
    deflate(&zs, Z_FINISH);
    gz.resize(zs.total_out);
    deflateEnd(&zs);
  });
  return gz;
}

}  // namespace norq::analytics::proto
