// Package wire holds what a Go gateway puts on the RPC connection: the
// envelope records, their gob registrations, the preamble and the
// compression byte. Programs that speak to the server (or stand in for it)
// share these definitions so that their streams match a gateway's byte for
// byte.
package wire

import "encoding/gob"

// The records keep the unexported names the gateway's RPC library gives
// them: gob writes a struct's own name into the stream's type description,
// so the exported aliases below let other packages build them without
// changing a byte on the wire.
type wireRequest struct {
	ID      uint64
	Request interface{}
}

type wireResponse struct {
	ID       uint64
	Response interface{}
	Error    string
}

type dispatcherRequest struct {
	Request interface{}
	Name    string
}

type dispatcherResponse struct {
	Response interface{}
	Error    string
}

// WireRequest is one request of the client's stream; ID 0 asks for no reply.
type WireRequest = wireRequest

// WireResponse is one response of the server's stream.
type WireResponse = wireResponse

// DispatcherRequest is the payload of a named call; Name is the service
// name, "." and the function name.
type DispatcherRequest = dispatcherRequest

// DispatcherResponse is the answer to a named call; an empty Error means
// success.
type DispatcherResponse = dispatcherResponse

// Names under which the envelopes' payloads travel in open-typed fields.
const (
	DispatcherRequestName  = "*quobe.dispatcherRequest"
	DispatcherResponseName = "*quobe.dispatcherResponse"
)

func init() {
	gob.RegisterName(DispatcherRequestName, &dispatcherRequest{})
	gob.RegisterName(DispatcherResponseName, &dispatcherResponse{})
}

// Call returns the request that calls the function name of the unnamed
// service with the argument req (nil for none).
func Call(id uint64, name string, req interface{}) *WireRequest {
	return &WireRequest{ID: id, Request: &DispatcherRequest{Name: "." + name, Request: req}}
}
