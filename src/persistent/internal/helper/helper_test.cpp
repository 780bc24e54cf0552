#include "persistent/internal/helper/helper.h"

#include <gtest/gtest.h>

#include "persistent/internal/helper/mongo_error.h"
#include "reflect/slice.h"

namespace norq::persistent::internal::helper {
namespace {

base::Error ServerError(int32_t code) {
  return base::Error::From<MongoError>("server said no", true, std::vector<int32_t>{code},
                                       std::vector<std::string>{});
}

TEST(IsCosmosDB, Marks) {
  struct Case {
    const char* s;
    bool want;
  };
  const Case cases[] = {
      {"mongodb://acct.mongo.cosmos.azure.com:10255/?ssl=true", true},
      {"mongodb://acct.documents.azure.com:10255/db", true},
      {"mongodb+srv://acct.documents.azure.com/db", false},
      {"https://acct.documents.azure.com:443/", true},
      {"tcp://acct.documents.azure.com:10255", true},
      {"AccountEndpoint=https://x/;AccountKey=abc;", true},
      {"mongodb://localhost:27017/db", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCosmosDB(c.s), c.want) << c.s;
}

TEST(MongoShouldReconnect, LabelsAndServerCodes) {
  EXPECT_FALSE(MongoShouldReconnect(base::Error()));
  EXPECT_FALSE(MongoShouldReconnect(base::New("plain")));
  EXPECT_TRUE(MongoShouldReconnect(ServerError(11602)));
  EXPECT_TRUE(MongoShouldReconnect(ServerError(91)));
  EXPECT_FALSE(MongoShouldReconnect(ServerError(11000)));
  // A code on an error the server did not send does not count.
  EXPECT_FALSE(MongoShouldReconnect(base::Error::From<MongoError>(
      "client", false, std::vector<int32_t>{6}, std::vector<std::string>{})));
  base::Error network = base::Error::From<MongoError>(
      "connection reset", false, std::vector<int32_t>{}, std::vector<std::string>{"NetworkError"});
  EXPECT_TRUE(MongoShouldReconnect(base::Wrap("query: connection reset", {network})));
  EXPECT_TRUE(MongoShouldReconnect(base::Wrap("wrapped", {ServerError(189)})));
}

TEST(IsSlice, ListOrRecord) {
  reflect::Slice<int> list;
  int one = 0;
  EXPECT_TRUE(IsSlice(&list));
  EXPECT_FALSE(IsSlice(&one));
  EXPECT_FALSE(IsSlice(model::AnyPtr()));
}

}  // namespace
}  // namespace norq::persistent::internal::helper
