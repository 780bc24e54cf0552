package models

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"fmt"
)

// ObjectID is the stored identity of definitions and policies: the 12 raw
// bytes of a document-store object identifier, written in JSON as their
// lower-case hexadecimal text ("" for the empty identity).
type ObjectID string

func (id ObjectID) MarshalJSON() ([]byte, error) {
	return []byte(fmt.Sprintf(`"%x"`, string(id))), nil
}

func (id *ObjectID) UnmarshalJSON(data []byte) error {
	if len(data) > 0 && data[0] == '{' {
		var v struct {
			OID json.RawMessage `json:"$oid"`
		}
		if err := json.Unmarshal(data, &v); err != nil {
			return err
		}
		data = v.OID
	}
	if bytes.Equal(data, []byte("null")) || bytes.Equal(data, []byte(`""`)) {
		*id = ""
		return nil
	}
	if len(data) != 26 || data[0] != '"' || data[25] != '"' {
		return fmt.Errorf("invalid ObjectId in JSON: %s", string(data))
	}
	raw, err := hex.DecodeString(string(data[1:25]))
	if err != nil {
		return fmt.Errorf("invalid ObjectId in JSON: %s (%s)", string(data), err)
	}
	*id = ObjectID(raw)
	return nil
}

// objectIDHex is the identity that 24 hexadecimal digits spell.
func objectIDHex(s string) ObjectID {
	raw, err := hex.DecodeString(s)
	if err != nil || len(raw) != 12 {
		panic("invalid object id hex: " + s)
	}
	return ObjectID(raw)
}
