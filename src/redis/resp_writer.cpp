/*
 * Encodes a command as an array of bulk strings, each prefixed with its byte length so arguments
 * may hold any byte.
 */
#include "redis/resp_writer.h"

namespace norq::redis {

void AppendCommand(std::string* out, const Command& cmd) {
  out->push_back('*');
  out->append(std::to_string(cmd.size()));
  out->append("\r\n");
  for (const std::string& arg : cmd) {
    out->push_back('$');
    out->append(std::to_string(arg.size()));
    out->append("\r\n");
    out->append(arg);
    out->append("\r\n");
  }
}

}  // namespace norq::redis
