/*
 * Checks input object types from three sides: reading a field's default by type and field name,
 * deciding whether an argument may be left out, and merging an extension into a definition.
 * Several cases set a flag and the data it describes to disagree, to fix which of the two each
 * method goes by.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

TEST(InputTypesTest, DefaultValueLookUps) {
  Document doc;
  int64_t intType = doc.AddNamedType("Int");
  int64_t five = doc.ImportIntValue("5", false);
  // IsDefined is false although a value is stored; the lookup is expected to return 5 all the
  // same.
  DefaultValue undefinedInt{false, {}, Value{ValueKindInteger, five, {}}};
  int64_t count = doc.ImportInputValueDefinition("count", "", intType, undefinedInt);
  DefaultValue str{true, {}, Value{ValueKindString, doc.ImportStringValue("s", false), {}}};
  int64_t name = doc.ImportInputValueDefinition("name", "", intType, str);
  DefaultValue flag{true, {}, Value{ValueKindBoolean, 1, {}}};
  int64_t on = doc.ImportInputValueDefinition("on", "", intType, flag);
  // A second "count" at the end of the list, without a default, shows that the earlier field is
  // the one found.
  int64_t dup = doc.ImportInputValueDefinition("count", "", intType, {});
  doc.ImportInputObjectTypeDefinition("Filter", "", {count, name, on, dup});

  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64("Filter", "count"),
            5);
  EXPECT_FALSE(doc.InputValueDefinitionHasDefaultValue(count));
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64("Filter", "name"),
            -1);
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64("Filter", "x"), -1);
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64("Nope", "count"),
            -1);
  // An integer default read as a float falls back to -1 and is not converted.
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueFloat32("Filter", "count"),
            -1);
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueString("Filter", "name"),
            "s");
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueString("Filter", "on"),
            "");
  EXPECT_TRUE(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueBool("Filter", "on"));
  // The field holds a string, so the boolean lookup gives its fallback of false.
  EXPECT_FALSE(doc.InputObjectTypeDefinitionInputValueDefinitionDefaultValueBool("Filter", "name"));
  EXPECT_EQ(doc.InputObjectTypeDefinitionInputValueDefinitionByName(0, "count"), count);

  // The first node under the name decides, even when a definition follows.
  Document shadowed;
  // Nothing needs to exist behind this ref, since the lookup stops at the node's kind.
  shadowed.Index.AddNodeStr("Filter", Node{NodeKindInputObjectTypeExtension, 0});
  shadowed.ImportInputObjectTypeDefinition(
      "Filter", "",
      {shadowed.ImportInputValueDefinition(
          "count", "", shadowed.AddNamedType("Int"),
          DefaultValue{
              true, {}, Value{ValueKindInteger, shadowed.ImportIntValue("1", false), {}}})});
  EXPECT_EQ(
      shadowed.InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64("Filter", "count"),
      -1);
}

// Covers the three shapes that decide optionality: non-null without a default, non-null with one,
// and a nullable list of non-null items. The second half shows that a directive is found only once
// the flag is set.
TEST(InputTypesTest, OptionalityAndDirectives) {
  Document doc;
  int64_t intType = doc.AddNamedType("Int");
  int64_t required = doc.ImportInputValueDefinition("a", "", doc.AddNonNullType(intType), {});
  DefaultValue def{true, {}, Value{ValueKindInteger, doc.ImportIntValue("1", false), {}}};
  int64_t withDefault = doc.ImportInputValueDefinition("b", "", doc.AddNonNullType(intType), def);
  int64_t list =
      doc.ImportInputValueDefinition("c", "", doc.AddListType(doc.AddNonNullType(intType)), {});
  EXPECT_FALSE(doc.InputValueDefinitionArgumentIsOptional(required));
  EXPECT_TRUE(doc.InputValueDefinitionArgumentIsOptional(withDefault));
  EXPECT_TRUE(doc.InputValueDefinitionArgumentIsOptional(list));

  // The ref is in the list but HasDirectives is still false, so the first check must fail to find
  // it.
  doc.InputValueDefinitions[required].Directives.Refs = {doc.ImportDirective("deprecated", {})};
  EXPECT_FALSE(doc.InputValueDefinitionHasDirective(required, "deprecated"));
  doc.InputValueDefinitions[required].HasDirectives = true;
  EXPECT_TRUE(doc.InputValueDefinitionHasDirective(required, "deprecated"));
}

// The extension carries both lists but sets only the directives flag, so the directive is merged
// and the field is not.
TEST(InputTypesTest, MergeHonoursFlags) {
  Document doc;
  int64_t def = doc.ImportInputObjectTypeDefinition("In", "", {});
  InputObjectTypeExtension ext;
  // Ref 7 points at no record; it is harmless because the merge must not take it over.
  ext.InputFieldsDefinition.Refs = {7};
  ext.HasDirectives = true;
  ext.Directives.Refs = {doc.ImportDirective("d", {})};
  doc.InputObjectTypeExtensions.push_back(ext);
  doc.ExtendInputObjectTypeDefinitionByInputObjectTypeExtension(def, 0);
  EXPECT_TRUE(doc.InputObjectTypeDefinitions[def].InputFieldsDefinition.Refs.empty());
  EXPECT_TRUE(doc.InputObjectTypeDefinitions[def].HasDirectives);
  EXPECT_EQ(doc.Index.MergedTypeExtensions,
            (std::vector<Node>{{NodeKindInputObjectTypeExtension, 0}}));
}

}  // namespace
}  // namespace norq::ast
