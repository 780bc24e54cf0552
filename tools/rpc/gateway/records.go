package main

import (
	"encoding/json"
	"fmt"
	"strings"

	"norq/tools/rpc/gateway/apidef"
	"norq/tools/rpc/gateway/models"
)

// recordPayload decodes "<type name>:<json>" into a new record of that
// name, such as "*models.DefRequest:{"OrgId":"o"}".
func recordPayload(p string) (interface{}, error) {
	name, text, ok := strings.Cut(p, ":")
	if !ok {
		return nil, fmt.Errorf("bad record payload %q", p)
	}
	var rec interface{}
	switch name {
	case "*models.DefRequest":
		rec = &models.DefRequest{}
	case "*models.IdPRequest":
		rec = &models.IdPRequest{}
	case "*models.GroupLoginRequest":
		rec = &models.GroupLoginRequest{}
	case "*models.GroupKeySpaceRequest":
		rec = &models.GroupKeySpaceRequest{}
	case "*models.InboundData":
		rec = &models.InboundData{}
	case "*apidef.DefRequest":
		rec = &apidef.DefRequest{}
	case "*apidef.GroupLoginRequest":
		rec = &apidef.GroupLoginRequest{}
	case "*apidef.GroupKeySpaceRequest":
		rec = &apidef.GroupKeySpaceRequest{}
	case "*apidef.InboundData":
		rec = &apidef.InboundData{}
	default:
		return nil, fmt.Errorf("unknown record %q", name)
	}
	if err := json.Unmarshal([]byte(text), rec); err != nil {
		return nil, fmt.Errorf("record %s: %v", name, err)
	}
	return rec, nil
}
