/*
 * Tests the template root and its JSON and XML functions. Records are compared with golden output
 * keyed by case name, covering field tags, embedding, nesting and awkward values, while generic
 * maps are compared with literal text. Everything goes through the public functions, so the choice
 * between the two XML encoders is tested as well.
 */
#include "gateway/apidef/template.h"

#include <gtest/gtest.h>

#include <cmath>

#include "encoding/json/decode.h"
#include "gateway/apidef/testing_golden.h"
#include "reflect/describe.h"

// Records of the XML goldens, in a namespace of their own: the module's
// test files are compiled together.
namespace norq::gateway::apidef::xml_golden {

// tools/templategold declares their Go twins.
struct Inner {
  int64_t Count = 0;
  double Ratio = 0;
};
NORQ_RECORD(Inner, "main", (Count, ""), (Ratio, ""));

// Gathers many field kinds in one record: text, numbers, a list, a nested record, a pointer left
// unset, a time, a dynamic value and raw bytes.
struct Sample {
  std::string Name, Skipped, Renamed, Empty;
  bool Flag = false;
  float Small = 0;
  reflect::Slice<std::string> Tags;
  // The type is qualified because the member of the same name hides it within the struct.
  xml_golden::Inner Inner;
  reflect::Ptr<xml_golden::Inner> Missing;
  base::Time At;
  reflect::Dynamic Any;
  reflect::Bytes Raw;
  uint16_t U = 0;
};
// In Go's tag rules "-" leaves a field out, a plain name renames its element, and omitempty drops
// it when empty.
NORQ_RECORD(Sample, "main", (Name, ""), (Skipped, R"(xml:"-")"), (Renamed, R"(xml:"renamed")"),
            (Empty, R"(xml:",omitempty")"), (Flag, ""), (Small, ""), (Tags, ""), (Inner, ""),
            (Missing, ""), (At, ""), (Any, ""), (Raw, ""), (U, ""));

struct Embeds {
  xml_golden::Inner Inner;
  std::string Own;
};
// Inner is marked Embedded here, unlike the ordinary nested field of Sample.
NORQ_RECORD(Embeds, "main", (Inner, "", Embedded), (Own, ""));

struct WithMap {
  reflect::Dynamic::Object M;
};
NORQ_RECORD(WithMap, "main", (M, ""));

struct XMLGolden {
  std::string XML, Error;
};
NORQ_RECORD(XMLGolden, "main", (XML, R"(json:"xml")"), (Error, R"(json:"error")"));

}  // namespace norq::gateway::apidef::xml_golden

namespace norq::gateway::apidef {
namespace {

using reflect::Dynamic;
using namespace xml_golden;

TEST(Template, CarriesItsTwoFunctions) {
  EXPECT_EQ(Template.Name, "");
  ASSERT_EQ(Template.Funcs.size(), 2u);
  auto [json, err] = Template.Funcs.at("jsonMarshal")(Dynamic::Of(
      Dynamic::Object{{"b", Dynamic::Of(std::string("<x>"))}, {"a", Dynamic::Of(1.5)}}));
  EXPECT_FALSE(err);
  EXPECT_EQ(json, R"({"a":1.5,"b":"\u003cx\u003e"})");
  // JSON has no NaN, so the encoder's error must reach the caller through the pair.
  EXPECT_EQ(Template.Funcs.at("jsonMarshal")(Dynamic::Of(std::nan(""))).second.Message(),
            "json: unsupported value: NaN");
  EXPECT_EQ(Template.Funcs.at("xmlMarshal")(Dynamic::Of(std::string("a"))).first,
            "<string>a</string>");
}

TEST(Template, RecordsAreWrittenAsGosEncodingXMLWritesThem) {
  reflect::Map<std::string, XMLGolden> goldens;
  ASSERT_FALSE(encoding::json::Unmarshal(testing::ReadTestdata("xml_marshal.json"), &goldens));
  Sample full;
  // Mixes XML markup characters, whitespace controls and a final byte that is not valid UTF-8, so
  // every escaping path for text is compared with Go's.
  full.Name = "a<b>&\"c'\t\n\r\xff";
  // Given a value so that the output would change if the "-" tag were ignored. Empty is left unset
  // to exercise omitempty.
  full.Skipped = "s";
  full.Renamed = "r";
  full.Flag = true;
  full.Small = 1.5;
  full.Tags = {"x", "y"};
  full.Inner = {-3, 1e21};
  full.At =
      base::Time::FromCivil(2024, 3, 1, 10, 30, 45, 123456789, 7200, base::Time::Zone::kFixed, "");
  full.Any = Dynamic::Of(int64_t{7});
  full.Raw = reflect::Bytes("hi");
  full.U = 65535;
  // WithMap is a record that contains a map, not a bare Object, so it goes to the record encoder;
  // its golden entry settles both the text and the error expected.
  struct Case {
    const char* golden;
    Dynamic value;
  } cases[] = {
      {"sample", Dynamic::Of(full)},
      {"empty", Dynamic::Of(Sample{})},
      {"embeds", Dynamic::Of(Embeds{{1, 2.5}, "o"})},
      {"map", Dynamic::Of(WithMap{{{"a", Dynamic::Of(1.0)}}})},
      {"list", Dynamic::Of(reflect::Slice<Inner>{{1, 0}, {2, 0}})},
      {"text", Dynamic::Of(std::string("x&y"))},
  };
  for (const Case& c : cases) {
    auto golden = goldens.find(std::string(c.golden));
    // Ends the test on a missing entry, before the iterator is dereferenced.
    ASSERT_NE(golden, goldens.end()) << c.golden;
    auto [xml, err] = xmlMarshal(c.value);
    // The text is compared even for cases that expect an error, so output written before a failure
    // must match too.
    EXPECT_EQ(xml, golden->second.XML) << c.golden;
    EXPECT_EQ(err ? err.Message() : "", golden->second.Error) << c.golden;
  }
  // An empty Dynamic yields no text at all, not an empty element.
  EXPECT_EQ(xmlMarshal(Dynamic()).first, "");
}

TEST(Template, GenericMapsAreWrittenByTheMapEncoderWithEscaping) {
  // The empty map has no single key to act as root, so it gets the doc wrapper too.
  struct Case {
    Dynamic::Object map;
    const char* want;
  } cases[] = {
      // One key is the root; several are wrapped in <doc>, in key order.
      {{{"user", Dynamic::Of(std::string("a&b<c>\"d'"))}},
       "<user>a&amp;b&lt;c&gt;&quot;d&apos;</user>"},
      {{{"b", Dynamic::Of(true)}, {"a", Dynamic::Of(2.5)}}, "<doc><a>2.5</a><b>true</b></doc>"},
      // Nested maps nest, lists repeat their key, nil is an empty element.
      {{{"order",
         Dynamic::Of(Dynamic::Object{
             {"item", Dynamic::Of(Dynamic::List{Dynamic::Of(int64_t{1}), Dynamic::Of(int64_t{2})})},
             {"note", Dynamic()}})}},
       "<order><item>1</item><item>2</item><note/></order>"},
      {{}, "<doc></doc>"},
  };
  for (const Case& c : cases) {
    // Wrapping the map in a Dynamic makes xmlMarshal find an Object and choose the map encoder.
    auto [xml, err] = xmlMarshal(Dynamic::Of(c.map));
    EXPECT_FALSE(err);
    EXPECT_EQ(xml, c.want);
  }
}

}  // namespace
}  // namespace norq::gateway::apidef
