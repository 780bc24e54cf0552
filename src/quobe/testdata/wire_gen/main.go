// Writes the gob fixtures of the RPC envelopes as Go's encoding/gob makes
// them: requests.gob (a client's request stream) and responses.gob (a
// server's response stream). Run from this directory with
// `GOPROXY=off go run main.go`.
package main

import (
	"bytes"
	"encoding/gob"
	"os"
)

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

func write(name string, values ...interface{}) {
	var buf bytes.Buffer
	enc := gob.NewEncoder(&buf)
	for _, v := range values {
		if err := enc.Encode(v); err != nil {
			panic(err)
		}
	}
	if err := os.WriteFile(name, buf.Bytes(), 0o644); err != nil {
		panic(err)
	}
}

func main() {
	gob.RegisterName("*quobe.dispatcherRequest", &dispatcherRequest{})
	gob.RegisterName("*quobe.dispatcherResponse", &dispatcherResponse{})
	// Responses first: type ids are given out process-wide on first use,
	// and the server's encoder starts from the first one.
	write("../responses.gob",
		&wireResponse{ID: 1, Response: &dispatcherResponse{Response: "pong"}},
		&wireResponse{ID: 2, Error: "Panic occured: boom"},
		&wireResponse{ID: 3, Response: &dispatcherResponse{Error: "quobe.Dispatcher: unknown method [.Nope]"}})
	write("../requests.gob",
		&wireRequest{ID: 1, Request: &dispatcherRequest{Name: ".Ping"}},
		&wireRequest{ID: 0, Request: &dispatcherRequest{Name: ".Echo", Request: "hi"}},
		&wireRequest{ID: 2, Request: "not a call"},
		&wireRequest{ID: 3})
}
