#include "analytics/ulvos/mongodb/mongo_conf.h"

#include <re2/re2.h>

namespace norq::analytics::ulvos::mongodb {

std::string BaseMongoConf::GetBlurredURL() const {
  // The scheme and the credentials go together; the host part stays.
  static const re2::RE2 credentials(R"(mongodb(\S*):(//)?[^:]*:[^@]*@)");
  std::string out = MongoURL;
  re2::RE2::Replace(&out, credentials, "***:***@");
  return out;
}

}  // namespace norq::analytics::ulvos::mongodb
