// JSON Pointer lookup cases shared by the lookup tests: a token and what
// the lookup gives, told by the Go type name of the result (Go's %T text,
// "<nil>" for nothing) and its JSON text, or by the error's text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "encoding/json/encode.h"
#include "reflect/dynamic.h"

namespace norq::openapi3::testing {

struct LookupCase {
  LookupCase(std::string token, std::string type, std::string json, std::string err = "")
      : token(std::move(token)),
        type(std::move(type)),
        json(std::move(json)),
        err(std::move(err)) {}

  std::string token;
  std::string type;  // empty when err is expected
  std::string json;
  std::string err;
};

// The result of o.JSONLookup(token) for every case.
template <class O>
void ExpectLookups(const O& o, const std::vector<LookupCase>& cases) {
  for (const LookupCase& c : cases) {
    SCOPED_TRACE("token " + c.token);
    reflect::Dynamic got;
    base::Error err = o.JSONLookup(c.token, &got);
    if (!c.err.empty()) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.err);
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(got.IsNil() ? std::string("<nil>") : got.Type()->String(), c.type);
    std::string text;
    ASSERT_FALSE(encoding::json::Marshal(got, &text));
    EXPECT_EQ(text, c.json);
  }
}

}  // namespace norq::openapi3::testing
