/*
 * Checks pointer extraction against one shared document: which values are selected and how they
 * are written, which pointers name nothing, and what the error says when the stored text is no
 * JSON. The tables compare exact text, so a change in number form, escaping or error wording shows
 * up here.
 */
#include "kv/resolver/json_pointer.h"

#include <gtest/gtest.h>

#include "kv/resolver/errors.h"

namespace norq::kv::resolver {
namespace {

constexpr char kDoc[] = R"({"password":"s3cr3t","a/b":"slash","a~b":"tilde","":"empty",
  "items":[10,20,30],"n":1.50,"big":12345678901234567890,"t":true,"z":null,
  "obj":{"z":1,"a":"<&>"},"~1":"escaped-twice"} trailing garbage)";

TEST(ExtractJSONPointer, Selects) {
  struct Case {
    const char* pointer;
    const char* want;
  } cases[] = {
      {"password", "s3cr3t"},
      {"/password", "s3cr3t"},
      {"/a~1b", "slash"},
      {"/a~0b", "tilde"},
      {"/~01", "escaped-twice"},
      {"/", "empty"},
      {"/items/0", "10"},
      {"/items/01", "20"},
      {"/items/+2", "30"},
      {"/n", "1.50"},
      {"/big", "12345678901234567890"},
      {"/t", "true"},
      {"/z", "null"},
      {"/obj", R"({"a":"\u003c\u0026\u003e","z":1})"},
      {"/items", "[10,20,30]"},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ExtractJSONPointer(kDoc, c.pointer, &out);
    ASSERT_FALSE(err) << c.pointer << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.pointer;
  }
}

// The message quotes the piece that failed, after unescaping, and not the whole pointer:
// "/obj/a~1b" reports "a/b".
TEST(ExtractJSONPointer, FieldNotFound) {
  struct Case {
    const char* pointer;
    const char* message;
  } cases[] = {
      {"/missing", R"(field not found: "missing")"},
      {"/items/3", R"(field not found: "3")"},
      {"/items/-1", R"(field not found: "-1")"},
      {"/items/-", R"(field not found: "-")"},
      {"/items/x", R"(field not found: "x")"},
      {"/password/x", R"(field not found: "x")"},
      {"/obj/a~1b", R"(field not found: "a/b")"},
      {"//", R"(field not found: "")"},  // "" holds a string, which has no members
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = ExtractJSONPointer(kDoc, c.pointer, &out);
    EXPECT_TRUE(base::Is(err, ErrFieldNotFound)) << c.pointer;
    EXPECT_EQ(err.Message(), c.message);
  }
}

// The decoder would normally quote the offending character, here the first letter of the secret,
// so the masked message must lack it.
TEST(ExtractJSONPointer, InvalidJSONHidesTheSecret) {
  std::string out;
  base::Error err = ExtractJSONPointer("hunter2", "password", &out);
  EXPECT_TRUE(base::Is(err, ErrInvalidJSON));
  EXPECT_EQ(err.Message(), "invalid JSON: invalid character looking for beginning of value");
  EXPECT_EQ(err.Message().find("'h'"), std::string::npos);
}

}  // namespace
}  // namespace norq::kv::resolver
