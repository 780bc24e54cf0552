/*
 * Tests the MCP server extension from its plain records up to the rules the document applies to
 * it. A fully populated value is compared with a golden file, marshalled to BSON and compacted,
 * which pins down the fields that survive in each form. Other tests load small documents, or put a
 * value straight into Extensions, and go through the OAS accessors for reading, setting, removing
 * and compacting. The last ones cover the parsing of adapter targets and the check on where the
 * extension may stand.
 */
#include "gateway/apidef/oas/mcp_server.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/bson/marshal.h"
#include "encoding/json/decode.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/oas/mcp_proxy_derive.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/testing_golden.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::ExpectGolden;
using apidef::testing::JSON;
using reflect::Dynamic;

// Loads a document that may lack info, openapi and paths. A load failure is recorded without
// stopping the test, and the caller goes on with an empty document when none was produced.
OAS mcpServerRead(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc)) << text;
  return doc ? OAS(std::move(*doc)) : OAS();
}

// The hints and Allow are pointers so that a stored false stays distinct from no choice at all.
reflect::Ptr<bool> mcpHint(bool v) { return reflect::Ptr<bool>::Make(v); }

// Unmarshal returns an error that converts to true on failure, so EXPECT_FALSE means the text
// decoded.
Dynamic::Object mcpObject(std::string_view json) {
  Dynamic::Object o;
  EXPECT_FALSE(encoding::json::Unmarshal(json, &o)) << json;
  return o;
}

// The same values as fullVorlMCPServer of the Go reference program.
VorlMCPServer fullVorlMCPServer() {
  VorlMCPServerPrimitive p;
  p.Source = {"listPets", "/pets", "GET"};
  p.Name = "list_pets";
  p.Description = "Lists <pets> & owners";
  p.Annotations = reflect::Ptr<DerivedToolAnnotations>::Make(DerivedToolAnnotations{
      "List pets", mcpHint(true), mcpHint(false), mcpHint(true), mcpHint(false)});
  // The parameter limit is renamed to max, so the derived maps below use max as their key and
  // ParameterSourceNames leads back from max to limit.
  p.Parameters = {{"limit", "max", "page size"}};
  p.Allow = mcpHint(false);
  p.InputSchema = mcpObject(R"({"type":"object","properties":{"max":{"type":"integer"}}})");
  p.OutputSchema = mcpObject(R"({"type":"array"})");
  p.ParameterLocations = {{"max", "query"}, {"body", "body"}};
  p.ParameterSourceNames = {{"max", "limit"}};
  // The entry for id has Explode false and an empty SchemaType; the tags of
  // DerivedParamSerialization carry no omitempty, so both are still written.
  p.ParameterSerializations = {{"max", {"limit", "query", "form", true, "integer"}},
                               {"id", {"id", "path", "simple", false, ""}}};
  p.ParameterOrder = {"max", "body"};
  p.RequestBodyContentType = "application/json";
  // The second primitive has only a path, which shows what is written when nearly everything is
  // unset. Its Allow is absent, so compaction keeps it.
  VorlMCPServerPrimitive bare;
  bare.Source.Path = "/pets/{id}";
  VorlMCPServer s;
  s.Primitives = {p, bare};
  return s;
}

TEST(VorlMCPServerGolden, RecordsMatchGo) {
  ExpectGolden(fullVorlMCPServer(), "mcp_server_full.json");
}

// The derived fields travel in JSON only; the document database keeps the
// user's choices.
TEST(VorlMCPServerBSON, DerivedFieldsAreNotStored) {
  // BSON stores field names as plain text, so searching the raw bytes is enough to tell whether a
  // key was written.
  std::string doc;
  ASSERT_FALSE(encoding::bson::Marshal(fullVorlMCPServer().Primitives[0], &doc));
  for (const char* key :
       {"inputSchema", "outputSchema", "parameterLocations", "parameterSourceNames",
        "parameterSerializations", "parameterOrder", "requestBodyContentType"}) {
    EXPECT_EQ(doc.find(key), std::string::npos) << key;
  }
  // The value has allow set to false and the key must still appear, since omitempty drops the null
  // pointer and not a pointer to false. None of these names occurs inside a derived key, because
  // the search is case-sensitive.
  for (const char* key : {"source", "name", "annotations", "parameters", "allow"}) {
    EXPECT_NE(doc.find(key), std::string::npos) << key;
  }
}

// Each case holds the same one-primitive extension in another stored form, and all must read as
// the same record.
TEST(VorlMCPServerExtension, TypedOnceFromEachStoredForm) {
  const std::string stored = R"({"primitives":[{"source":{"path":"/a"},"name":"a"}]})";
  struct Case {
    const char* name;
    Dynamic value;
  };
  encoding::json::RawMessage raw;
  raw.Assign(stored);
  VorlMCPServer byValue;
  byValue.Primitives.emplace_back().Source.Path = "/a";
  byValue.Primitives[0].Name = "a";
  const Case cases[] = {
      {"generic object", Dynamic::Of(mcpObject(stored))},
      {"raw JSON", Dynamic::Of(raw)},
      {"bytes", Dynamic::Of(reflect::Bytes(stored))},
      {"record held by value", Dynamic::Of(byValue)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc;
    // Extensions starts out nil, so it is made an empty map before an entry is put in.
    doc.Extensions.MakeEmpty();
    doc.Extensions[std::string(ExtensionVorlMCPServer)] = c.value;
    auto ext = doc.GetVorlMCPServerExtension();
    ASSERT_TRUE(ext);
    EXPECT_EQ(JSON(*ext), stored);
    // The second read must return the same pointer, which shows that the first one stored the
    // typed record back instead of decoding again.
    EXPECT_EQ(doc.GetVorlMCPServerExtension(), ext);
    // The document and the caller hold one shared record, so a change made through the returned
    // pointer has to show up when the document is written.
    ext->Primitives[0].Name = "changed";
    std::string written;
    ASSERT_FALSE(doc.MarshalJSON(&written));
    EXPECT_NE(written.find(R"("name":"changed")"), std::string::npos) << written;
  }
}

TEST(VorlMCPServerExtension, UndecodableAndOtherValuesReadAsAbsent) {
  // The extension is an object, but primitives is a string where a list is needed. The read gives
  // null and the generic object must still be in its place.
  OAS invalid = mcpServerRead(R"({"x-vorl-mcp-server":{"primitives":"many"}})");
  EXPECT_FALSE(invalid.GetVorlMCPServerExtension());
  EXPECT_NE(invalid.Extensions[std::string(ExtensionVorlMCPServer)].As<Dynamic::Object>(), nullptr);

  OAS bytes;
  bytes.Extensions.MakeEmpty();
  bytes.Extensions[std::string(ExtensionVorlMCPServer)] = Dynamic::Of(reflect::Bytes("{nope"));
  EXPECT_FALSE(bytes.GetVorlMCPServerExtension());
  EXPECT_NE(bytes.Extensions[std::string(ExtensionVorlMCPServer)].As<reflect::Bytes>(), nullptr);
  // The text is valid JSON, but an array cannot become the record, so caching it also gives null.
  EXPECT_FALSE(bytes.cacheVorlMCPServerExtension("[1]"));

  // A string and a null entry are no extension either, though the key is present in both
  // documents.
  OAS text = mcpServerRead(R"({"x-vorl-mcp-server":"text"})");
  EXPECT_FALSE(text.GetVorlMCPServerExtension());
  OAS null_entry = mcpServerRead(R"({"x-vorl-mcp-server":null})");
  EXPECT_FALSE(null_entry.GetVorlMCPServerExtension());

  OAS bare;
  EXPECT_FALSE(bare.GetVorlMCPServerExtension());
  // Removing and compacting must do nothing without an extension; in particular they may not turn
  // the nil map into an empty one. Setting the extension afterwards has to create the map.
  bare.RemoveVorlMCPServerExtension();
  bare.CompactVorlMCPServerExtension();
  EXPECT_TRUE(bare.Extensions.IsNil());
  bare.SetVorlMCPServerExtension(reflect::Ptr<VorlMCPServer>::Make());
  EXPECT_EQ(JSON(bare), R"({"info":null,"openapi":"","paths":null,"x-vorl-mcp-server":{}})");
  bare.RemoveVorlMCPServerExtension();
  EXPECT_TRUE(bare.Extensions.empty());
}

TEST(VorlMCPServerCompact, KeepsTheUsersChoices) {
  VorlMCPServer full = fullVorlMCPServer();
  // Switched off like the first primitive but without derived fields, so it is the user's own
  // choice and must survive compaction.
  VorlMCPServerPrimitive hidden;
  hidden.Name = "hidden";
  hidden.Allow = mcpHint(false);
  VorlMCPServerPrimitive allowed = full.Primitives[0];
  allowed.Name = "allowed";
  allowed.Allow = mcpHint(true);
  auto input = reflect::Ptr<VorlMCPServer>::Make();
  // Of the four, only the first is dropped, being switched off and carrying derived fields. The
  // second is off without derived fields, the third is allowed and loses only its derived fields,
  // and the fourth leaves Allow open.
  input->Primitives = {full.Primitives[0], hidden, allowed, full.Primitives[1]};

  auto compact = CompactVorlMCPServer(input);
  ASSERT_TRUE(compact);
  EXPECT_EQ(
      JSON(*compact),
      R"({"primitives":[{"source":{},"name":"hidden","allow":false},)"
      R"({"source":{"operationId":"listPets","path":"/pets","method":"GET"},"name":"allowed",)"
      R"("description":"Lists \u003cpets\u003e \u0026 owners","annotations":{"title":"List pets",)"
      R"("readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false},)"
      R"("parameters":[{"param":"limit","name":"max","description":"page size"}],"allow":true},)"
      R"({"source":{"path":"/pets/{id}"}}]})");
  // The copy shares nothing that a later change could reach.
  *compact->Primitives[1].Annotations->ReadOnlyHint = false;
  *compact->Primitives[1].Allow = false;
  // Index 1 of the result comes from index 2 of the input, as the first primitive was dropped. The
  // input must keep its values after the copy was changed.
  EXPECT_TRUE(*input->Primitives[2].Annotations->ReadOnlyHint);
  EXPECT_TRUE(*input->Primitives[2].Allow);
  EXPECT_FALSE(input->Primitives[0].InputSchema.IsNil());
  EXPECT_FALSE(CompactVorlMCPServer(nullptr));
  EXPECT_FALSE(cloneDerivedToolAnnotations(nullptr));
}

TEST(VorlMCPServerCompact, ExtensionWithoutPrimitivesLeft) {
  // The only primitive is off and has an inputSchema, so compaction leaves no primitive and the
  // whole extension has to go from the document.
  OAS doc = mcpServerRead(
      R"({"x-vorl-mcp-server":{"primitives":[{"source":{},"allow":false,"inputSchema":{"type":"object"}}]}})");
  doc.CompactVorlMCPServerExtension();
  EXPECT_EQ(doc.Extensions.find(ExtensionVorlMCPServer), doc.Extensions.end());

  // A single derived field is enough for the rule: requestBodyContentType makes the switched-off
  // /a disappear, while /b is allowed and merely loses its parameterOrder.
  OAS kept = mcpServerRead(
      R"({"x-vorl-mcp-server":{"primitives":[{"source":{"path":"/a"},"allow":false,"requestBodyContentType":"x"},)"
      R"({"source":{"path":"/b"},"allow":true,"parameterOrder":["q"]}]}})");
  kept.CompactVorlMCPServerExtension();
  EXPECT_EQ(JSON(kept),
            R"({"info":null,"openapi":"","paths":null,)"
            R"("x-vorl-mcp-server":{"primitives":[{"source":{"path":"/b"},"allow":true}]}})");
}

// The host is given without an id: prefix, and apiID also without the __mcp-server suffix. A host
// with the suffix is accepted with an empty path or a lone slash, one without it only with the
// path /mcp. A host that is nothing but the suffix counts as an ordinary API name, so it needs
// /mcp too. Surrounding blanks and the query do not matter, and a refused target leaves both
// strings empty.
TEST(MCPAdapterTarget, Parse) {
  struct Case {
    const char* target;
    const char* host;
    const char* apiID;
    bool ok;
  };
  const Case cases[] = {
      {"vorl://id:orders__mcp-server/", "orders__mcp-server", "orders", true},
      {"vorl://orders__mcp-server", "orders__mcp-server", "orders", true},
      {"vorl://id:orders__mcp-server/mcp", "", "", false},
      {"vorl://orders/mcp", "orders", "orders", true},
      {"vorl://orders/mcp/", "orders", "orders", true},
      {"vorl://orders/", "", "", false},
      {"vorl://__mcp-server/mcp", "__mcp-server", "__mcp-server", true},
      {"vorl://__mcp-server/", "", "", false},
      {"  vorl://orders/mcp?x=1  ", "orders", "orders", true},
      {"http://orders__mcp-server/", "", "", false},
      {"vorl:///mcp", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    AdapterTarget t = ParseAdapterTarget(c.target);
    EXPECT_EQ(t.host, c.host);
    EXPECT_EQ(t.apiID, c.apiID);
    EXPECT_EQ(t.ok, c.ok);
  }
  // The source ID is what precedes the suffix; a name without the suffix, or with nothing before
  // it, gives an empty string.
  EXPECT_EQ(AdapterSourceAPIID("pets__mcp-server"), "pets");
  EXPECT_EQ(AdapterSourceAPIID("__mcp-server"), "");
  EXPECT_EQ(AdapterSourceAPIID("pets"), "");
}

// An undecodable extension reads as absent, so it is accepted even outside a proxy. Where the
// extension does decode, the document must be an MCP proxy and its upstream must be an adapter
// target; a proxy without a gateway extension has no such upstream and is refused.
TEST(VorlMCPServerPlacement, OnlyInProxiesOfAnAdapter) {
  const std::string ext = R"("x-vorl-mcp-server":{"primitives":[{"source":{"path":"/a"}}]})";
  struct Case {
    const char* name;
    std::string doc;
    bool isMCPProxy;
    std::string want;
  };
  const Case cases[] = {
      {"no extension", R"({"x-vorl-api-gateway":{"upstream":{"url":"http://u"}}})", false, ""},
      {"undecodable extension", R"({"x-vorl-mcp-server":{"primitives":1}})", false, ""},
      {"not an MCP proxy", "{" + ext + "}", false,
       "x-vorl-mcp-server is valid only for MCP proxies"},
      {"proxy of an adapter",
       "{" + ext + R"(,"x-vorl-api-gateway":{"upstream":{"url":"vorl://id:pets__mcp-server"}}})",
       true, ""},
      {"proxy of another upstream",
       "{" + ext + R"(,"x-vorl-api-gateway":{"upstream":{"url":"http://pets"}}})", true,
       "x-vorl-mcp-server is valid only for MCP proxies targeting a REST-as-MCP adapter"},
      {"proxy without gateway extension", "{" + ext + "}", true,
       "x-vorl-mcp-server is valid only for MCP proxies targeting a REST-as-MCP adapter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OAS doc = mcpServerRead(c.doc);
    base::Error err = doc.validateMCPServerExtensionPlacement(c.isMCPProxy);
    // An empty want stands for acceptance, since a missing error is compared as an empty string.
    EXPECT_EQ(err ? err.Message() : "", c.want);
  }
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
