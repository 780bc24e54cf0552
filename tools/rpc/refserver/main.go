// Command refserver is a Go standard-library server of the RPC wire that
// answers ".Ping" with true, built the way a Go server of this wire is:
// one goroutine reads and decodes requests, one goroutine per request runs
// it, and one writer goroutine encodes the finished responses and flushes
// them in batches, as soon as no further response is ready. It is the
// yardstick bench/quobe_bench.cpp measures vorl-norq against.
//
//	cd tools/rpc && GOPROXY=off go run ./refserver -addr 127.0.0.1:9091
package main

import (
	"bufio"
	"bytes"
	"compress/flate"
	"encoding/gob"
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"runtime"
	"time"

	"norq/tools/rpc/wire"
)

const (
	// Requests handled at once over all connections.
	concurrency = 8192
	// Finished responses a connection may queue.
	pendingResponses = 32768
	// The wait for the optional preamble.
	preambleTimeout = time.Second
	// The wait for the compression byte.
	handshakeTimeout = 10 * time.Second
)

// The answer to any call but ".Ping".
const errUnknownCall = "unknown call"

// How long ".Ping" sleeps before it answers (-wait), standing in for a
// handler that makes one round trip to a store.
var pingWait time.Duration

func main() {
	addr := flag.String("addr", "127.0.0.1:9091", "listen address")
	flag.DurationVar(&pingWait, "wait", 0, "time each .Ping call sleeps before it answers")
	flag.Parse()
	ln, err := net.Listen("tcp", *addr)
	if err != nil {
		log.Fatal(err)
	}
	// The bench waits for this line before it dials.
	fmt.Println("listening on", ln.Addr())
	limit := make(chan struct{}, concurrency)
	for {
		c, err := ln.Accept()
		if err != nil {
			log.Print(err)
			time.Sleep(time.Second)
			continue
		}
		go serveConn(c, limit)
	}
}

// readPreamble takes the optional "proto2" preamble and returns a reader
// that replays whatever was read when there was none.
func readPreamble(c net.Conn) (io.Reader, error) {
	if err := c.SetDeadline(time.Now().Add(preambleTimeout)); err != nil {
		return nil, err
	}
	head := make([]byte, len(wire.PreambleMagic))
	n, err := c.Read(head)
	if err != nil {
		return nil, err
	}
	if n == len(head) && string(head) == wire.PreambleMagic {
		var l [1]byte
		if _, err := io.ReadFull(c, l[:]); err != nil {
			return nil, err
		}
		if _, err := io.ReadFull(c, make([]byte, l[0])); err != nil {
			return nil, err
		}
		return c, c.SetDeadline(time.Time{})
	}
	return io.MultiReader(bytes.NewReader(head[:n]), c), c.SetDeadline(time.Time{})
}

func serveConn(c net.Conn, limit chan struct{}) {
	defer c.Close()
	r, err := readPreamble(c)
	if err != nil {
		return
	}
	if err := c.SetReadDeadline(time.Now().Add(handshakeTimeout)); err != nil {
		return
	}
	var compression [1]byte
	if _, err := io.ReadFull(r, compression[:]); err != nil {
		return
	}
	if err := c.SetReadDeadline(time.Time{}); err != nil {
		return
	}
	compress := compression[0] != 0

	responses := make(chan *wire.WireResponse, pendingResponses)
	stop := make(chan struct{})
	done := make(chan struct{}, 2)
	go func() {
		readRequests(r, compress, limit, responses, stop)
		done <- struct{}{}
	}()
	go func() {
		writeResponses(c, compress, responses, stop)
		done <- struct{}{}
	}()
	<-done
	close(stop)
	c.Close()
	<-done
}

func readRequests(r io.Reader, compress bool, limit chan struct{},
	responses chan<- *wire.WireResponse, stop <-chan struct{}) {
	src := bufio.NewReaderSize(r, wire.BufferSize)
	var in io.Reader = src
	if compress {
		in = bufio.NewReaderSize(flate.NewReader(src), wire.BufferSize)
	}
	dec := gob.NewDecoder(in)
	for {
		req := &wire.WireRequest{}
		if err := dec.Decode(req); err != nil {
			if err != io.EOF && err != io.ErrUnexpectedEOF {
				log.Print("cannot decode request: ", err)
			}
			return
		}
		select {
		case limit <- struct{}{}:
		default:
			select {
			case limit <- struct{}{}:
			case <-stop:
				return
			}
		}
		go func() {
			resp := serveRequest(req)
			<-limit
			if req.ID == 0 {
				return
			}
			select {
			case responses <- resp:
			case <-stop:
			}
		}()
	}
}

func serveRequest(req *wire.WireRequest) *wire.WireResponse {
	resp := &wire.WireResponse{ID: req.ID}
	call, ok := req.Request.(*wire.DispatcherRequest)
	if !ok || call.Name != ".Ping" {
		resp.Response = &wire.DispatcherResponse{Error: errUnknownCall}
		return resp
	}
	if pingWait > 0 {
		time.Sleep(pingWait)
	}
	resp.Response = &wire.DispatcherResponse{Response: true}
	return resp
}

func writeResponses(c net.Conn, compress bool, responses <-chan *wire.WireResponse,
	stop <-chan struct{}) {
	bw := bufio.NewWriterSize(c, wire.BufferSize)
	var out io.Writer = bw
	var zw *flate.Writer
	var zbw *bufio.Writer
	if compress {
		zw, _ = flate.NewWriter(bw, flate.BestSpeed)
		zbw = bufio.NewWriterSize(zw, wire.BufferSize)
		out = zbw
	}
	enc := gob.NewEncoder(out)
	flush := func() error {
		if compress {
			if err := zbw.Flush(); err != nil {
				return err
			}
			if err := zw.Flush(); err != nil {
				return err
			}
		}
		return bw.Flush()
	}
	pending := false
	for {
		var resp *wire.WireResponse
		select {
		case resp = <-responses:
		default:
			// Let request goroutines about to finish run once, so that a
			// burst of responses shares one flush.
			runtime.Gosched()
			select {
			case resp = <-responses:
			default:
				if pending {
					if err := flush(); err != nil {
						return
					}
					pending = false
					continue
				}
				select {
				case resp = <-responses:
				case <-stop:
					return
				}
			}
		}
		pending = true
		if err := enc.Encode(resp); err != nil {
			log.Print("cannot send response: ", err)
			return
		}
	}
}
