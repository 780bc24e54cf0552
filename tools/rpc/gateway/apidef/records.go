// Package apidef holds the gateway's own twins of the RPC payload records,
// which travel under "*apidef." names.
package apidef

import "encoding/gob"

type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type GroupLoginRequest struct {
	UserKey   string
	GroupID   string
	ForceSync bool
	Node      []byte
}

type GroupKeySpaceRequest struct {
	OrgID   string
	GroupID string
}

type InboundData struct {
	KeyName      string
	Value        string
	SessionState string
	Timeout      int64
	Per          int64
	Expire       int64
}

func init() {
	gob.Register(&InboundData{})
	gob.Register(&DefRequest{})
	gob.Register(&GroupLoginRequest{})
	gob.Register(&GroupKeySpaceRequest{})
}
