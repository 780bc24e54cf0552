/*
 * Turns the error of a failed libmongoc call into a helper::MongoError that holds the message, a
 * server flag, numeric codes and text labels. The error's domain picks the path: stream and
 * server-selection failures gain the "NetworkError" label, while the server-side domains
 * contribute the error's own code and those found in the reply. Labels present in the reply are
 * gathered first, whatever the domain.
 */
#include "persistent/internal/driver/mongo/errors.h"

#include <mongoc/mongoc.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "persistent/internal/helper/mongo_error.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

// array_key may hold one document, as "writeConcernError" does, or an array of them, as
// "writeErrors" does. A missing field, another type or an entry without an integer "code" adds
// nothing.
void CollectCodes(const bson_t* reply, const char* array_key, std::vector<int32_t>* codes) {
  bson_iter_t it;
  bson_iter_t child;
  if (!bson_iter_init_find(&it, reply, array_key)) return;
  if (BSON_ITER_HOLDS_DOCUMENT(&it)) {
    if (bson_iter_recurse(&it, &child) && bson_iter_find(&child, "code") &&
        BSON_ITER_HOLDS_INT(&child)) {
      codes->push_back(int32_t(bson_iter_as_int64(&child)));
    }
    return;
  }
  if (!BSON_ITER_HOLDS_ARRAY(&it) || !bson_iter_recurse(&it, &child)) return;
  while (bson_iter_next(&child)) {
    bson_iter_t entry;
    if (BSON_ITER_HOLDS_DOCUMENT(&child) && bson_iter_recurse(&child, &entry) &&
        bson_iter_find(&entry, "code") && BSON_ITER_HOLDS_INT(&entry)) {
      codes->push_back(int32_t(bson_iter_as_int64(&entry)));
    }
  }
}

// A null reply, or one whose "errorLabels" is not an array, gives no labels; entries that are not
// text are passed over.
std::vector<std::string> Labels(const bson_t* reply) {
  std::vector<std::string> labels;
  bson_iter_t it;
  bson_iter_t child;
  if (reply == nullptr || !bson_iter_init_find(&it, reply, "errorLabels") ||
      !BSON_ITER_HOLDS_ARRAY(&it) || !bson_iter_recurse(&it, &child)) {
    return labels;
  }
  while (bson_iter_next(&child)) {
    if (BSON_ITER_HOLDS_UTF8(&child)) labels.emplace_back(bson_iter_utf8(&child, nullptr));
  }
  return labels;
}

}  // namespace

base::Error FromMongoc(const bson_error_t& error, const bson_t* reply) {
  std::vector<std::string> labels = Labels(reply);
  std::vector<int32_t> codes;
  bool server = false;
  switch (error.domain) {
    case MONGOC_ERROR_STREAM:
    case MONGOC_ERROR_SERVER_SELECTION:
      labels.emplace_back("NetworkError");
      break;
    case MONGOC_ERROR_SERVER:
    case MONGOC_ERROR_WRITE_CONCERN:
    case MONGOC_ERROR_QUERY:
    case MONGOC_ERROR_COLLECTION:
    case MONGOC_ERROR_COMMAND:
      // libmongoc reports a command's failure in several domains; a code
      // in the reply means the server answered.
      server = error.domain == MONGOC_ERROR_SERVER || error.domain == MONGOC_ERROR_WRITE_CONCERN;
      // The error's own code comes first and repeats are kept: error code 11000 with one write
      // error of code 11000 gives {11000, 11000}.
      codes.push_back(int32_t(error.code));
      if (reply != nullptr) {
        CollectCodes(reply, "writeErrors", &codes);
        CollectCodes(reply, "writeConcernErrors", &codes);
        CollectCodes(reply, "writeConcernError", &codes);
        if (!codes.empty() && reply != nullptr && !bson_empty(reply)) server = true;
      }
      break;
    default:
      break;
  }
  return base::Error::From<helper::MongoError>(error.message, server, std::move(codes),
                                               std::move(labels));
}

}  // namespace norq::persistent::internal::driver::mongo
