// Writes the gob fixtures of the RPC envelopes as Go's encoding/gob makes
// them: requests.gob (a client's request stream) and responses.gob (a
// server's response stream) into the directory named by the argument.
// From tools/: `GOPROXY=off go run ./rpc/wiregen ../src/quobe/transport/testdata`.
package main

import (
	"bytes"
	"encoding/gob"
	"os"
	"path/filepath"

	"norq/tools/rpc/wire"
)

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
	// Responses first: type ids are given out process-wide on first use,
	// and the server's encoder starts from the first one.
	write(filepath.Join(os.Args[1], "responses.gob"),
		&wire.WireResponse{ID: 1, Response: &wire.DispatcherResponse{Response: "pong"}},
		&wire.WireResponse{ID: 2, Error: "Panic occured: boom"},
		&wire.WireResponse{ID: 3, Response: &wire.DispatcherResponse{Error: "quobe.Dispatcher: unknown method [.Nope]"}})
	write(filepath.Join(os.Args[1], "requests.gob"),
		&wire.WireRequest{ID: 1, Request: &wire.DispatcherRequest{Name: ".Ping"}},
		&wire.WireRequest{ID: 0, Request: &wire.DispatcherRequest{Name: ".Echo", Request: "hi"}},
		&wire.WireRequest{ID: 2, Request: "not a call"},
		&wire.WireRequest{ID: 3})
}
