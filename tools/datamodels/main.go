// Command datamodels writes the golden files of the data layer's records
// (src/models/testdata): Go's encoding/json output for the stored records,
// the node data and the legacy analytics record, and encoding/gob streams
// of the RPC payload records under both of their registered names
// ("*models.X" and the gateway's "*apidef.X").
//
// Usage (from tools/):
//
//	GOPROXY=off go run ./datamodels ../src/models/testdata
//	GOPROXY=off go run ./datamodels check-gob <dir>
//
// check-gob reads rpc_models.gob and rpc_apidef.gob from dir (streams the
// C++ encoder wrote) and fails unless they hold the golden values.
//
// A gob stream holds one Envelope per record, each on the same Encoder, so
// later values reuse the type definitions of earlier ones.
package main

import (
	"bytes"
	"encoding/gob"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"reflect"

	"norq/tools/datamodels/models"
	gw "norq/tools/gatewaymodels/models"
)

// Envelope carries a payload record in an interface field, as the RPC
// stream's request envelope does.
type Envelope struct {
	Value interface{}
}

func init() {
	gob.RegisterName("*apidef.InboundData", &gw.InboundData{})
	gob.RegisterName("*apidef.DefRequest", &gw.DefRequest{})
	gob.RegisterName("*apidef.GroupLoginRequest", &gw.GroupLoginRequest{})
	gob.RegisterName("*apidef.GroupKeySpaceRequest", &gw.GroupKeySpaceRequest{})
	gob.RegisterName("*models.KeysValuesPair", &models.KeysValuesPair{})
	gob.RegisterName("*models.InboundData", &models.InboundData{})
	gob.RegisterName("*models.DefRequest", &models.DefRequest{})
	gob.RegisterName("*models.GroupLoginRequest", &models.GroupLoginRequest{})
	gob.RegisterName("*models.GroupKeySpaceRequest", &models.GroupKeySpaceRequest{})
	gob.RegisterName("*models.IdPRequest", &models.IdPRequest{})
}

var tags = []string{"a", "b"}

func modelsStream() []interface{} {
	return []interface{}{
		&models.DefRequest{OrgId: "org-1", Tags: tags, LoadOAS: true},
		&models.IdPRequest{OrgId: "org-1", Tags: []string{"t"}, ClientIdPID: "idp-1"},
		&models.GroupLoginRequest{UserKey: "key-1", GroupID: "group-1", ForceSync: true, Node: []byte(models.NodeJSON)},
		&models.GroupKeySpaceRequest{OrgID: "org-1", GroupID: "group-1"},
		&models.InboundData{KeyName: "k", Value: "v", SessionState: `{"a":1}`, Timeout: 60, Per: -5, Expire: 1 << 40},
		&models.KeysValuesPair{Keys: []string{"a", "b"}, Values: []string{"", "2"}},
		&models.DefRequest{},
	}
}

func apidefStream() []interface{} {
	return []interface{}{
		&gw.DefRequest{OrgId: "org-1", Tags: tags, LoadOAS: true},
		&gw.GroupLoginRequest{UserKey: "key-1", GroupID: "group-1", ForceSync: true, Node: []byte(models.NodeJSON)},
		&gw.GroupKeySpaceRequest{OrgID: "org-1", GroupID: "group-1"},
		&gw.InboundData{KeyName: "k", Value: "v", SessionState: `{"a":1}`, Timeout: 60, Per: -5, Expire: 1 << 40},
	}
}

func writeGob(dir, name string, values []interface{}) error {
	var buf bytes.Buffer
	enc := gob.NewEncoder(&buf)
	for _, v := range values {
		if err := enc.Encode(Envelope{Value: v}); err != nil {
			return fmt.Errorf("%s: %w", name, err)
		}
	}
	return os.WriteFile(filepath.Join(dir, name), buf.Bytes(), 0o644)
}

func writeJSON(dir, name string, v interface{}) error {
	out, err := json.Marshal(v)
	if err != nil {
		return fmt.Errorf("%s: %w", name, err)
	}
	return os.WriteFile(filepath.Join(dir, name), append(out, '\n'), 0o644)
}

func run(dir string) error {
	if err := os.MkdirAll(dir, 0o755); err != nil {
		return err
	}
	jsons := []struct {
		name string
		v    interface{}
	}{
		{"api_definition_full.json", models.FullAPIRecord()},
		{"api_definition_plain.json", models.PlainAPIRecord()},
		{"client_idp_full.json", models.FullClientIdP()},
		{"client_idp_empty.json", models.ClientIdP{}},
		{"org_data.json", models.FullOrgData()},
		{"policy_full.json", models.FullPolicy()},
		{"policy_empty.json", models.Policy{}},
		{"system_stats.json", models.FullSystemStats()},
		{"node_data_full.json", models.FullNodeData()},
		{"node_data_empty.json", models.NodeData{}},
		{"legacy_analytics_record.json", models.FullLegacyAnalyticsRecord()},
	}
	for _, j := range jsons {
		if err := writeJSON(dir, j.name, j.v); err != nil {
			return err
		}
	}
	if err := writeGob(dir, "rpc_models.gob", modelsStream()); err != nil {
		return err
	}
	return writeGob(dir, "rpc_apidef.gob", apidefStream())
}

func checkGob(dir, name string, want []interface{}) error {
	data, err := os.ReadFile(filepath.Join(dir, name))
	if err != nil {
		return err
	}
	dec := gob.NewDecoder(bytes.NewReader(data))
	for i, w := range want {
		var got Envelope
		if err := dec.Decode(&got); err != nil {
			return fmt.Errorf("%s value %d: %w", name, i, err)
		}
		if !reflect.DeepEqual(normalise(got.Value), normalise(w)) {
			return fmt.Errorf("%s value %d: got %#v, want %#v", name, i, got.Value, w)
		}
	}
	var extra Envelope
	if err := dec.Decode(&extra); err == nil {
		return fmt.Errorf("%s: values after the last one", name)
	}
	return nil
}

// normalise clears the difference gob does not carry: an empty slice and a
// nil one travel alike.
func normalise(v interface{}) interface{} {
	out := reflect.New(reflect.TypeOf(v).Elem())
	out.Elem().Set(reflect.ValueOf(v).Elem())
	for i := 0; i < out.Elem().NumField(); i++ {
		f := out.Elem().Field(i)
		if f.Kind() == reflect.Slice && f.Len() == 0 {
			f.Set(reflect.Zero(f.Type()))
		}
	}
	return out.Interface()
}

func main() {
	if len(os.Args) == 3 && os.Args[1] == "check-gob" {
		for _, s := range []struct {
			name string
			want []interface{}
		}{{"rpc_models.gob", modelsStream()}, {"rpc_apidef.gob", apidefStream()}} {
			if err := checkGob(os.Args[2], s.name, s.want); err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
		}
		return
	}
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: datamodels <testdata dir> | check-gob <dir>")
		os.Exit(2)
	}
	if err := run(os.Args[1]); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
}
