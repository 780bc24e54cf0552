// VorlMCPServer: the vendor extension "x-vorl-mcp-server" of a definition
// document, the primitives that an MCP proxy derives from the document's
// operations when it targets a REST-as-MCP adapter (mcp_proxy_derive.h),
// with the user's renames, descriptions and exposure choices.
//
// The derived fields of a primitive (schemas, parameter locations and
// serialisations, parameter order, body media type) travel in JSON only;
// they are never stored in the document database, and compacting
// (CompactVorlMCPServer) drops them, keeping what the user chose.
//
// The extension is read through OAS::GetVorlMCPServerExtension, which
// types the stored value once and stores the record back; a stored value
// that does not decode reads as absent and stays as it was.
//
// Thread-safety: plain values; the functions here only read their input.
#pragma once

#include <string>
#include <string_view>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::oas {

inline constexpr std::string_view ExtensionVorlMCPServer = "x-vorl-mcp-server";

// The document operation a primitive comes from.
struct VorlMCPServerSource {
  std::string OperationID;
  std::string Path;
  std::string Method;
};
NORQ_RECORD(VorlMCPServerSource, "oas",
            (OperationID, R"(bson:"operationId,omitempty" json:"operationId,omitempty")"),
            (Path, R"(bson:"path,omitempty" json:"path,omitempty")"),
            (Method, R"(bson:"method,omitempty" json:"method,omitempty")"));
NORQ_RECORD_EXTERN(VorlMCPServerSource)

// A parameter's rename and description.
struct VorlMCPServerParameter {
  std::string Param;
  std::string Name;
  std::string Description;
};
NORQ_RECORD(VorlMCPServerParameter, "oas",
            (Param, R"(bson:"param,omitempty" json:"param,omitempty")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (Description, R"(bson:"description,omitempty" json:"description,omitempty")"));
NORQ_RECORD_EXTERN(VorlMCPServerParameter)

// Tool hints; a present hint is written, false included.
struct DerivedToolAnnotations {
  std::string Title;
  reflect::Ptr<bool> ReadOnlyHint;
  reflect::Ptr<bool> DestructiveHint;
  reflect::Ptr<bool> IdempotentHint;
  reflect::Ptr<bool> OpenWorldHint;
};
NORQ_RECORD(DerivedToolAnnotations, "oas",
            (Title, R"(bson:"title,omitempty" json:"title,omitempty")"),
            (ReadOnlyHint, R"(bson:"readOnlyHint,omitempty" json:"readOnlyHint,omitempty")"),
            (DestructiveHint,
             R"(bson:"destructiveHint,omitempty" json:"destructiveHint,omitempty")"),
            (IdempotentHint, R"(bson:"idempotentHint,omitempty" json:"idempotentHint,omitempty")"),
            (OpenWorldHint, R"(bson:"openWorldHint,omitempty" json:"openWorldHint,omitempty")"));
NORQ_RECORD_EXTERN(DerivedToolAnnotations)

// How one parameter of a derived primitive is sent upstream.
struct DerivedParamSerialization {
  std::string SourceName;
  std::string Location;
  std::string Style;
  bool Explode = false;
  std::string SchemaType;
};
NORQ_RECORD(DerivedParamSerialization, "oas",
            (SourceName, R"(bson:"sourceName" json:"sourceName")"),
            (Location, R"(bson:"location" json:"location")"),
            (Style, R"(bson:"style" json:"style")"), (Explode, R"(bson:"explode" json:"explode")"),
            (SchemaType, R"(bson:"schemaType" json:"schemaType")"));
NORQ_RECORD_EXTERN(DerivedParamSerialization)

struct VorlMCPServerPrimitive {
  VorlMCPServerSource Source;
  std::string Name;
  std::string Description;
  reflect::Ptr<DerivedToolAnnotations> Annotations;
  reflect::Slice<VorlMCPServerParameter> Parameters;
  // Whether the primitive is exposed; absent leaves the choice open.
  reflect::Ptr<bool> Allow;
  // Derived fields, JSON only.
  reflect::Dynamic::Object InputSchema;
  reflect::Dynamic::Object OutputSchema;
  reflect::Map<std::string, std::string> ParameterLocations;
  reflect::Map<std::string, std::string> ParameterSourceNames;
  reflect::Map<std::string, DerivedParamSerialization> ParameterSerializations;
  reflect::Slice<std::string> ParameterOrder;
  std::string RequestBodyContentType;

  // Some derived field is set.
  bool HasDerivedFields() const;
};
NORQ_RECORD(VorlMCPServerPrimitive, "oas", (Source, R"(bson:"source" json:"source")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (Description, R"(bson:"description,omitempty" json:"description,omitempty")"),
            (Annotations, R"(bson:"annotations,omitempty" json:"annotations,omitempty")"),
            (Parameters, R"(bson:"parameters,omitempty" json:"parameters,omitempty")"),
            (Allow, R"(bson:"allow,omitempty" json:"allow,omitempty")"),
            (InputSchema, R"(bson:"-" json:"inputSchema,omitempty")"),
            (OutputSchema, R"(bson:"-" json:"outputSchema,omitempty")"),
            (ParameterLocations, R"(bson:"-" json:"parameterLocations,omitempty")"),
            (ParameterSourceNames, R"(bson:"-" json:"parameterSourceNames,omitempty")"),
            (ParameterSerializations, R"(bson:"-" json:"parameterSerializations,omitempty")"),
            (ParameterOrder, R"(bson:"-" json:"parameterOrder,omitempty")"),
            (RequestBodyContentType, R"(bson:"-" json:"requestBodyContentType,omitempty")"));
NORQ_RECORD_EXTERN(VorlMCPServerPrimitive)

struct VorlMCPServer {
  reflect::Slice<VorlMCPServerPrimitive> Primitives;
};
NORQ_RECORD(VorlMCPServer, "oas",
            (Primitives, R"(bson:"primitives,omitempty" json:"primitives,omitempty")"));
NORQ_RECORD_EXTERN(VorlMCPServer)

// A deep copy; null for null.
reflect::Ptr<DerivedToolAnnotations> cloneDerivedToolAnnotations(
    const reflect::Ptr<DerivedToolAnnotations>& in);

// The user's choices only: each primitive without its derived fields, and
// without the primitives that are switched off (Allow false) and carry
// derived fields, which a proxy derives again. Null for null; the input is
// not changed.
reflect::Ptr<VorlMCPServer> CompactVorlMCPServer(const reflect::Ptr<VorlMCPServer>& in);

}  // namespace norq::gateway::apidef::oas
