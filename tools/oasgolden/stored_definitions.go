package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
)

// The OpenAPI definitions that the end-to-end suite stores in the master
// database, and the documents "GetApiDefinitions" answers for them (the
// "oas" member of each record, in the order of storedDefinitionIDs).
//
// An answered document is the stored one (or, when it lacks the gateway
// extension, the older form stored beside it) with the gateway extension
// decoded into this program's records and written in their field order,
// every other object written with its keys sorted, and an empty license
// and an empty externalDocs left out. A block of the extension that does
// not decode (a duration given as a number) is written as stored rather
// than dropped, so that nothing decoded after it is lost.
const storedDefinitionsFile = "../tests/e2e/testdata/oas_definitions_stored.json"

var storedDefinitionIDs = []string{"api-oas", "api-oas-broken", "api-oas-older"}

type storedDefinition struct {
	OASDoc json.RawMessage `json:"oas_doc"`
	OAS    json.RawMessage `json:"oas"`
}

// The gateway extension as written, each block already JSON.
type writtenExtension struct {
	Info           json.RawMessage `json:"info"`
	Upstream       json.RawMessage `json:"upstream"`
	Server         json.RawMessage `json:"server"`
	Middleware     json.RawMessage `json:"middleware,omitempty"`
	ErrorOverrides json.RawMessage `json:"errorOverrides,omitempty"`
}

// storedDefinitions reads the stored file when it is written, so that the
// golden follows the stored definitions.
type storedDefinitions struct{}

func (storedDefinitions) MarshalJSON() ([]byte, error) {
	raw, err := os.ReadFile(filepath.Join(os.Args[1], storedDefinitionsFile))
	if err != nil {
		return nil, err
	}
	var stored map[string]storedDefinition
	if err := json.Unmarshal(raw, &stored); err != nil {
		return nil, err
	}
	var answered []interface{}
	for _, id := range storedDefinitionIDs {
		def, ok := stored[id]
		if !ok {
			return nil, fmt.Errorf("no stored definition %q", id)
		}
		doc, err := decodeGeneric(def.OASDoc)
		if err != nil {
			return nil, err
		}
		if doc["x-vorl-api-gateway"] == nil {
			if doc, err = decodeGeneric(def.OAS); err != nil {
				return nil, err
			}
		}
		if err := clean(doc); err != nil {
			return nil, err
		}
		answered = append(answered, doc)
	}
	return json.Marshal(answered)
}

func decodeGeneric(text []byte) (map[string]interface{}, error) {
	dec := json.NewDecoder(bytes.NewReader(text))
	dec.UseNumber()
	var doc map[string]interface{}
	err := dec.Decode(&doc)
	return doc, err
}

func isEmptyObject(v interface{}) bool {
	m, ok := v.(map[string]interface{})
	if !ok {
		return false
	}
	for _, e := range m {
		if s, ok := e.(string); !ok || s != "" {
			return false
		}
	}
	return true
}

func clean(doc map[string]interface{}) error {
	if isEmptyObject(doc["externalDocs"]) {
		delete(doc, "externalDocs")
	}
	if info, ok := doc["info"].(map[string]interface{}); ok && isEmptyObject(info["license"]) {
		delete(info, "license")
	}
	ext, ok := doc["x-vorl-api-gateway"]
	if !ok {
		return nil
	}
	raw, err := json.Marshal(ext)
	if err != nil {
		return err
	}
	var blocks map[string]json.RawMessage
	if err := json.Unmarshal(raw, &blocks); err != nil {
		return err
	}
	var typed XVorlAPIGateway
	var out writtenExtension
	for _, b := range []struct {
		key    string
		target interface{}
		value  func() interface{}
		slot   *json.RawMessage
	}{
		{"info", &typed.Info, func() interface{} { return typed.Info }, &out.Info},
		{"upstream", &typed.Upstream, func() interface{} { return typed.Upstream }, &out.Upstream},
		{"server", &typed.Server, func() interface{} { return typed.Server }, &out.Server},
		{"middleware", &typed.Middleware, func() interface{} { return typed.Middleware }, &out.Middleware},
		{"errorOverrides", &typed.ErrorOverrides, func() interface{} { return typed.ErrorOverrides }, &out.ErrorOverrides},
	} {
		stored, ok := blocks[b.key]
		if ok && json.Unmarshal(stored, b.target) != nil {
			*b.slot = stored
			continue
		}
		written, err := json.Marshal(b.value())
		if err != nil {
			return err
		}
		if string(written) != "null" {
			*b.slot = written
		}
	}
	doc["x-vorl-api-gateway"] = out
	return nil
}

func init() {
	register(storedDefinitionsFile[:len(storedDefinitionsFile)-len("stored.json")]+"answered.json",
		storedDefinitions{})
}
