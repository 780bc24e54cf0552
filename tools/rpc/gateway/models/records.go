// Package models holds the control plane's RPC payload records as a
// gateway sends them, registered under the names the bridge expects.
package models

import "encoding/gob"

type DefRequest struct {
	OrgId   string
	Tags    []string
	LoadOAS bool
}

type IdPRequest struct {
	OrgId       string
	Tags        []string
	ClientIdPID string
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

type KeysValuesPair struct {
	Keys   []string
	Values []string
}

func init() {
	gob.Register(&KeysValuesPair{})
	gob.Register(&InboundData{})
	gob.Register(&DefRequest{})
	gob.Register(&GroupLoginRequest{})
	gob.Register(&GroupKeySpaceRequest{})
	gob.Register(&IdPRequest{})
}
