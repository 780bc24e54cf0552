/*
 * Drives the encoder and decoder through nesting too deep for a small stack and expects
 * ErrExceededMaxDepth instead of a crash. The deep walks run on a thread with a 1 MiB stack and
 * pass their errors back through a Result, which is read only after the join. A second test checks
 * that shallow nesting still round-trips.
 */
#include "encoding/json/stack_guard.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "reflect/reflect.h"

namespace norq::encoding::json {
namespace {

struct Node {
  reflect::Slice<reflect::Ptr<Node>> Kids;
};
NORQ_RECORD(Node, "main", (Kids, R"(json:"k")"));

struct Result {
  const Node* chain = nullptr;  // made and destroyed on the main thread
  base::Error decode_err;
  base::Error encode_err;
  base::Error dynamic_encode_err;
};

// Runs the walks on a thread with a worker-sized stack, where a document
// nested a few thousand levels deep would overflow a plain recursion.
void* DeepWalks(void* arg) {
  auto* r = static_cast<Result*>(arg);
  std::string doc;
  // Each turn opens an object and an array, so the document is 8000 levels deep: below the syntax
  // limit of 10000, leaving the stack check to stop it.
  for (int i = 0; i < 4000; ++i) doc += "{\"k\":[";
  for (int i = 0; i < 4000; ++i) doc += "]}";
  Node n;
  r->decode_err = Unmarshal(doc, &n);

  std::string out;
  r->encode_err = Marshal(*r->chain, &out);

  reflect::Dynamic tree;
  std::string arrays = std::string(4000, '[') + std::string(4000, ']');
  // This decode has to succeed for the encode to run; if it fails, dynamic_encode_err stays nil
  // and the test's last expectation fails.
  if (!Unmarshal(arrays, &tree)) r->dynamic_encode_err = Marshal(tree, &out);
  return nullptr;
}

TEST(StackGuardTest, DeepDocumentsFailCleanlyOnSmallStacks) {
  Node chain;
  Node* at = &chain;
  for (int i = 0; i < 4000; ++i) {
    // One child per node gives the chain the same shape as the nested document.
    at->Kids.push_back(reflect::Ptr<Node>::Make());
    at = at->Kids[0].get();
  }
  Result r;
  r.chain = &chain;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1024 * 1024);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, DeepWalks, &r), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(r.decode_err, ErrExceededMaxDepth);
  EXPECT_EQ(r.encode_err, ErrExceededMaxDepth);
  EXPECT_EQ(r.dynamic_encode_err, ErrExceededMaxDepth);
}

TEST(StackGuardTest, OrdinaryDepthsAreUntouched) {
  EXPECT_FALSE(StackLow());
  std::string doc = std::string(50, '[') + std::string(50, ']');
  reflect::Dynamic v;
  EXPECT_FALSE(Unmarshal(doc, &v));
  std::string out;
  EXPECT_FALSE(Marshal(v, &out));
  EXPECT_EQ(out, doc);
}

}  // namespace
}  // namespace norq::encoding::json
