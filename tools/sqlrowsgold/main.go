// Command sqlrowsgold writes the goldens of the SQL master store's end-to-end
// test (tests/e2e/testdata/sql_rows): the records a control plane stores in
// PostgreSQL, written by Go's encoding/json as the records read back from
// their rows. The test stores the same records and compares what the bridge
// answers with these files byte for byte.
//
// Usage (from tools/): GOPROXY=off go run ./sqlrowsgold ../tests/e2e/testdata/sql_rows
//
// What a row keeps is not quite the record the control plane held, so each
// record passes through asStored first:
//   - a timestamp column keeps microseconds and comes back in UTC;
//   - list and map values are stored as JSON text in which absent lists and
//     maps are written as [] and {} at every depth, so they come back empty
//     rather than absent;
//   - an unsigned 64-bit column is a signed bigint, so the one value of the
//     full definition beyond its range is made to fit before it is stored.
package main

import (
	"encoding/json"
	"fmt"
	"math"
	"os"
	"path/filepath"
	"reflect"
	"time"

	dm "norq/tools/datamodels/models"
	gw "norq/tools/gatewaymodels/models"
)

// The organisation of every record: a hybrid organisation whose gateways
// log in during the test.
const org = "5e5e00000000000000000a01"

var timeType = reflect.TypeOf(time.Time{})

// asStored rewrites v in place as its row gives it back.
func asStored(v reflect.Value) {
	switch v.Kind() {
	case reflect.Ptr:
		if !v.IsNil() {
			asStored(v.Elem())
		}
	case reflect.Interface:
		if !v.IsNil() {
			inner := reflect.New(v.Elem().Type()).Elem()
			inner.Set(v.Elem())
			asStored(inner)
			v.Set(inner)
		}
	case reflect.Struct:
		if v.Type() == timeType {
			t := v.Interface().(time.Time)
			v.Set(reflect.ValueOf(t.UTC().Round(time.Microsecond)))
			return
		}
		for i := 0; i < v.NumField(); i++ {
			if v.Type().Field(i).IsExported() {
				asStored(v.Field(i))
			}
		}
	case reflect.Slice:
		if v.Type().Elem().Kind() == reflect.Uint8 {
			return
		}
		if v.IsNil() {
			v.Set(reflect.MakeSlice(v.Type(), 0, 0))
		}
		for i := 0; i < v.Len(); i++ {
			asStored(v.Index(i))
		}
	case reflect.Map:
		if v.IsNil() {
			v.Set(reflect.MakeMap(v.Type()))
		}
		for _, k := range v.MapKeys() {
			e := reflect.New(v.Type().Elem()).Elem()
			e.Set(v.MapIndex(k))
			asStored(e)
			v.SetMapIndex(k, e)
		}
	}
}

func stored(v interface{}) interface{} {
	p := reflect.New(reflect.TypeOf(v))
	p.Elem().Set(reflect.ValueOf(v))
	asStored(p.Elem())
	return p.Elem().Interface()
}

func definition() gw.APIDefinition {
	def := gw.FullAPIDefinition()
	def.OrgID = org
	def.Active = true
	// A classic definition: served by the classic pass.
	def.IsOAS = false
	def.JWTIssuedAtValidationSkew = math.MaxInt64
	return def
}

func record() dm.APIDefinition {
	def := definition()
	updated := time.Date(2024, 3, 1, 10, 30, 45, 123456789, time.FixedZone("", 2*3600))
	return dm.APIDefinition{
		APIDefinition:   &def,
		UserGroupOwners: []gw.ObjectID{},
		UserOwners:      []gw.ObjectID{},
		UpdatedAt:       &updated,
	}
}

func policy() gw.Policy {
	p := gw.FullPolicy()
	p.OrgID = org
	p.Active = true
	return p
}

func policyWithoutSmoothing() gw.Policy {
	p := policy()
	p.Smoothing = nil
	return p
}

// A second policy, stored without smoothing into a table that has the
// smoothing columns: they hold NULL, and reading them fills in a smoothing
// record of zero values.
func policyWithNullSmoothing() gw.Policy {
	p := policy()
	p.MID = gw.ObjectID([]byte{0x5f, 0x8d, 0x0d, 0x55, 0xb5, 0x47, 0x64, 0x42, 0x1b, 0x71, 0x56, 0xc4})
	p.ID = "silver-tier"
	p.Smoothing = &gw.RateLimitSmoothing{}
	return p
}

func clientIdP() dm.ClientIdP {
	idp := dm.FullClientIdP()
	idp.OrgID = org
	idp.APIMappings = map[string]dm.ScopeMapping{
		definition().APIID: {ScopeToPolicy: map[string]string{"read": "gold-tier"}},
	}
	return idp
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: sqlrowsgold <dir>")
		os.Exit(2)
	}
	dir := os.Args[1]
	files := []struct {
		name string
		v    interface{}
	}{
		{"api_definition.json", stored(definition())},
		{"api_record.json", stored(record())},
		{"policy.json", stored(policy())},
		{"policy_without_smoothing.json", stored(policyWithoutSmoothing())},
		{"policy_null_smoothing.json", stored(policyWithNullSmoothing())},
		{"client_idp.json", stored(clientIdP())},
	}
	if err := os.MkdirAll(dir, 0o755); err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	for _, f := range files {
		out, err := json.Marshal(f.v)
		if err == nil {
			err = os.WriteFile(filepath.Join(dir, f.name), append(out, '\n'), 0o644)
		}
		if err != nil {
			fmt.Fprintf(os.Stderr, "%s: %v\n", f.name, err)
			os.Exit(1)
		}
	}
}
