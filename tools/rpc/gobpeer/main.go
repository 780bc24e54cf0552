// A gateway stand-in for the server's tests, on Go's own encoding/gob and
// compress/flate: it connects to the address in the first argument, sends
// the preamble named by the second ("-" for none), the compression byte in
// the third (0 or 1), then three calls (".Echo" with ID 1, ".Echo" with ID 0,
// ".Panic" with ID 2), and prints each response as "ID|response|error"
// (the error cut at its first line) until two have come. With "big" as the
// fourth argument it also calls ".Big" with ID 3, waits for three, then
// calls ".Echo" with ID 4 ("after") and waits for its answer; a response
// text longer than 256 bytes prints as its length and FNV-1a 64-bit hash,
// "len=<n> fnv=<16 hex digits>".
package main

import (
	"bufio"
	"compress/flate"
	"encoding/gob"
	"fmt"
	"hash/fnv"
	"io"
	"net"
	"os"
	"strings"
	"time"

	"norq/tools/rpc/wire"
)

type flusher interface{ Flush() error }

func main() {
	conn, err := net.DialTimeout("tcp", os.Args[1], 5*time.Second)
	if err != nil {
		fmt.Println("dial:", err)
		os.Exit(1)
	}
	conn.SetDeadline(time.Now().Add(10 * time.Second))
	if os.Args[2] != "-" {
		conn.Write(append([]byte("proto2"), append([]byte{byte(len(os.Args[2]))}, os.Args[2]...)...))
	}
	compress := os.Args[3] == "1"
	if compress {
		conn.Write([]byte{1})
	} else {
		conn.Write([]byte{0})
	}
	bw := bufio.NewWriter(conn)
	var w io.Writer = bw
	var zw *flate.Writer
	var r io.Reader = bufio.NewReader(conn)
	if compress {
		zw, _ = flate.NewWriter(bw, flate.BestSpeed)
		w = zw
		r = flate.NewReader(r)
	}
	enc := gob.NewEncoder(w)
	send := func(reqs ...wire.WireRequest) {
		for _, req := range reqs {
			if err := enc.Encode(&req); err != nil {
				fmt.Println("encode:", err)
				os.Exit(1)
			}
		}
		if zw != nil {
			zw.Flush()
		}
		bw.Flush()
	}
	dec := gob.NewDecoder(r)
	receive := func(n int) {
		for i := 0; i < n; i++ {
			var resp wire.WireResponse
			if err := dec.Decode(&resp); err != nil {
				fmt.Println("decode:", err)
				os.Exit(1)
			}
			text := ""
			if dr, ok := resp.Response.(*wire.DispatcherResponse); ok {
				text = fmt.Sprintf("%v/%s", dr.Response, dr.Error)
				if long, ok := dr.Response.(string); ok && len(long) > 256 {
					h := fnv.New64a()
					h.Write([]byte(long))
					text = fmt.Sprintf("len=%d fnv=%016x/%s", len(long), h.Sum64(), dr.Error)
				}
			}
			fmt.Printf("%d|%s|%s\n", resp.ID, text, strings.SplitN(resp.Error, "\n", 2)[0])
		}
	}
	send(
		wire.WireRequest{ID: 1, Request: &wire.DispatcherRequest{Name: ".Echo", Request: "hi"}},
		wire.WireRequest{ID: 0, Request: &wire.DispatcherRequest{Name: ".Echo", Request: "quiet"}},
		wire.WireRequest{ID: 2, Request: &wire.DispatcherRequest{Name: ".Panic"}},
	)
	if len(os.Args) <= 4 || os.Args[4] != "big" {
		receive(2)
		return
	}
	// The stream goes on after the large answer.
	send(wire.WireRequest{ID: 3, Request: &wire.DispatcherRequest{Name: ".Big"}})
	receive(3)
	send(wire.WireRequest{ID: 4, Request: &wire.DispatcherRequest{Name: ".Echo", Request: "after"}})
	receive(1)
}
