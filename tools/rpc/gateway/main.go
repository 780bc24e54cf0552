// Command gateway stands in for a Go gateway on one RPC connection. It
// dials the server (optionally over TLS), sends the optional preamble and
// the compression byte (in pieces, with pauses, when -split asks for it),
// then the calls named by its arguments, and prints what comes back, one
// line per event, for a test to compare:
//
//	local <address>            the connection's own address, first
//	<id>|<value>|<error>|<wire error>
//	                           one response: the dispatcher response's value
//	                           (as type:value, <nil> when absent) and error
//	                           text, and the envelope's error (first line
//	                           only, a stack trace follows it)
//	closed | open              whether the server closed the connection
//	                           before the responses were all in, or within
//	                           -linger after them
//
// A call argument is "<id>:<name>[:<payload>]", a named call with the
// request payload, or "<id>!<payload>", a request whose payload is not a
// named call at all. Payloads: "str=<text>", "int=<number>", "nil", and
// "unregistered", a record under a type name the server does not know,
// "strs=<a>,<b>" a list of texts (empty after "=": an empty list), and
// "rec=<type name>:<json>" a payload record such as
// "rec=*models.DefRequest:{"OrgId":"o"}". Record results print as JSON
// (json:<text>).
// -trailer appends raw bytes to the stream, such as a corrupt tail.
// Dial and set-up failures print "error: <text>" and exit with status 1.
package main

import (
	"bytes"
	"crypto/tls"
	"crypto/x509"
	"encoding/gob"
	"encoding/hex"
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"net"
	"os"
	"strconv"
	"strings"
	"time"

	"norq/tools/rpc/gateway/models"
	"norq/tools/rpc/wire"
)

// unregisteredRecord travels under a name that no server registers, so that
// decoding the request that carries it fails on the server's side.
type unregisteredRecord struct {
	Field string
}

const unregisteredName = "*gateway.unregisteredRecord"

type options struct {
	addr     string
	preamble bool
	id       string
	compress bool
	split    []int
	pause    time.Duration
	caFile   string
	linger   time.Duration
	repeat   int
	interval time.Duration
	timeout  time.Duration
	dialWait time.Duration
	trailer  []byte
}

func init() {
	gob.RegisterName(unregisteredName, &unregisteredRecord{})
}

func main() {
	opts, calls, err := parseArgs(os.Args[1:])
	if err != nil {
		fail(err)
	}
	if err := run(opts, calls); err != nil {
		fail(err)
	}
}

func fail(err error) {
	fmt.Println("error:", err)
	os.Exit(1)
}

func parseArgs(args []string) (*options, []*wire.WireRequest, error) {
	fs := flag.NewFlagSet("gateway", flag.ContinueOnError)
	o := &options{}
	var split string
	fs.StringVar(&o.addr, "addr", "", "server address, host:port")
	fs.BoolVar(&o.preamble, "preamble", false, "send the preamble")
	fs.StringVar(&o.id, "id", "", "client identifier announced in the preamble")
	fs.BoolVar(&o.compress, "compress", false, "compress both directions")
	fs.StringVar(&split, "split", "", "comma-separated offsets into the preamble and compression byte at which to pause")
	fs.DurationVar(&o.pause, "pause", 200*time.Millisecond, "length of each pause of -split")
	fs.StringVar(&o.caFile, "tls-ca", "", "dial TLS, trusting the PEM certificates of this file")
	fs.DurationVar(&o.linger, "linger", 0, "after the responses, how long to watch for more of them or a close")
	fs.IntVar(&o.repeat, "repeat", 1, "rounds of the calls")
	fs.DurationVar(&o.interval, "interval", 0, "pause between rounds")
	fs.DurationVar(&o.timeout, "timeout", 5*time.Second, "longest wait for the responses of one round")
	fs.Func("trailer", "hexadecimal bytes written unencoded after the first round of calls", func(v string) (err error) {
		o.trailer, err = hex.DecodeString(v)
		return err
	})
	fs.DurationVar(&o.dialWait, "dial-wait", 10*time.Second, "how long to redial while the server is not listening")
	if err := fs.Parse(args); err != nil {
		return nil, nil, err
	}
	if o.addr == "" {
		return nil, nil, errors.New("-addr is required")
	}
	if split != "" {
		for _, s := range strings.Split(split, ",") {
			n, err := strconv.Atoi(s)
			if err != nil {
				return nil, nil, fmt.Errorf("bad -split offset %q", s)
			}
			o.split = append(o.split, n)
		}
	}
	var calls []*wire.WireRequest
	for _, a := range fs.Args() {
		c, err := parseCall(a)
		if err != nil {
			return nil, nil, err
		}
		calls = append(calls, c)
	}
	return o, calls, nil
}

func parseCall(arg string) (*wire.WireRequest, error) {
	if i := strings.IndexByte(arg, '!'); i >= 0 {
		id, err := strconv.ParseUint(arg[:i], 10, 64)
		if err != nil {
			return nil, fmt.Errorf("bad call %q", arg)
		}
		payload, err := parsePayload(arg[i+1:])
		if err != nil {
			return nil, err
		}
		return &wire.WireRequest{ID: id, Request: payload}, nil
	}
	parts := strings.SplitN(arg, ":", 3)
	if len(parts) < 2 {
		return nil, fmt.Errorf("bad call %q", arg)
	}
	id, err := strconv.ParseUint(parts[0], 10, 64)
	if err != nil {
		return nil, fmt.Errorf("bad call %q", arg)
	}
	var payload interface{}
	if len(parts) == 3 {
		if payload, err = parsePayload(parts[2]); err != nil {
			return nil, err
		}
	}
	return &wire.WireRequest{ID: id, Request: &wire.DispatcherRequest{Name: parts[1], Request: payload}}, nil
}

func parsePayload(p string) (interface{}, error) {
	switch {
	case p == "nil":
		return nil, nil
	case p == "unregistered":
		return &unregisteredRecord{Field: "x"}, nil
	case strings.HasPrefix(p, "str="):
		return strings.TrimPrefix(p, "str="), nil
	case strings.HasPrefix(p, "int="):
		return strconv.Atoi(strings.TrimPrefix(p, "int="))
	case strings.HasPrefix(p, "strs="):
		list := []string{}
		if v := strings.TrimPrefix(p, "strs="); v != "" {
			list = strings.Split(v, ",")
		}
		return list, nil
	case strings.HasPrefix(p, "rec="):
		return recordPayload(strings.TrimPrefix(p, "rec="))
	}
	return nil, fmt.Errorf("bad payload %q", p)
}

func dial(o *options) (net.Conn, error) {
	conn, err := dialTCP(o)
	if err != nil {
		return nil, err
	}
	// Each piece of a split preamble must leave in its own segment.
	conn.(*net.TCPConn).SetNoDelay(true)
	if o.caFile == "" {
		return conn, nil
	}
	pem, err := os.ReadFile(o.caFile)
	if err != nil {
		return nil, err
	}
	roots := x509.NewCertPool()
	if !roots.AppendCertsFromPEM(pem) {
		return nil, fmt.Errorf("no certificate in %s", o.caFile)
	}
	host, _, err := net.SplitHostPort(o.addr)
	if err != nil {
		return nil, err
	}
	tc := tls.Client(conn, &tls.Config{RootCAs: roots, ServerName: host})
	tc.SetDeadline(time.Now().Add(5 * time.Second))
	if err := tc.Handshake(); err != nil {
		return nil, err
	}
	tc.SetDeadline(time.Time{})
	return tc, nil
}

// dialTCP retries while nothing listens yet, as a gateway redials, so that
// a test need not probe the server (a probe would be a connection of its
// own in the server's log and counts).
func dialTCP(o *options) (net.Conn, error) {
	deadline := time.Now().Add(o.dialWait)
	for {
		conn, err := net.DialTimeout("tcp", o.addr, time.Second)
		if err == nil || time.Now().After(deadline) {
			return conn, err
		}
		time.Sleep(20 * time.Millisecond)
	}
}

// handshakeBytes returns the preamble (when asked) and the compression
// byte.
func handshakeBytes(o *options) ([]byte, error) {
	var b []byte
	if o.preamble {
		p, err := wire.Preamble(o.id)
		if err != nil {
			return nil, err
		}
		b = p
	}
	b = append(b, wire.CompressionByte(o.compress))
	for _, at := range o.split {
		if at < 0 || at > len(b) {
			return nil, fmt.Errorf("-split offset %d outside 0..%d", at, len(b))
		}
	}
	return b, nil
}

// writePieces writes b, pausing at each offset of o.split.
func writePieces(conn net.Conn, b []byte, o *options) error {
	start := 0
	for _, at := range append(append([]int(nil), o.split...), len(b)) {
		if at < start {
			continue
		}
		if start > 0 {
			time.Sleep(o.pause)
		}
		if _, err := conn.Write(b[start:at]); err != nil {
			return err
		}
		start = at
	}
	return nil
}

type event struct {
	resp *wire.WireResponse
	err  error
}

func run(o *options, calls []*wire.WireRequest) error {
	handshake, err := handshakeBytes(o)
	if err != nil {
		return err
	}
	conn, err := dial(o)
	if err != nil {
		return err
	}
	defer conn.Close()
	fmt.Println("local", conn.LocalAddr())
	// A server that refuses the connection may close it while the
	// handshake is still being written.
	if err := writePieces(conn, handshake, o); err != nil {
		fmt.Println("closed")
		return nil
	}
	events := make(chan event, 64)
	go func() {
		dec := wire.NewDecoder(conn, o.compress)
		for {
			var resp wire.WireResponse
			if err := dec.Decode(&resp); err != nil {
				events <- event{err: err}
				return
			}
			events <- event{resp: &resp}
		}
	}()
	// Each round leaves in one write, a trailer included, so that the
	// server reads them together.
	var pending bytes.Buffer
	enc := wire.NewEncoder(&pending, o.compress)
	expected := 0
	for _, c := range calls {
		if c.ID != 0 {
			expected++
		}
	}
	for round := 0; round < o.repeat; round++ {
		if round > 0 {
			time.Sleep(o.interval)
		}
		for _, c := range calls {
			if err := enc.Encode(c); err != nil {
				return fmt.Errorf("encode: %v", err)
			}
		}
		if err := enc.Flush(); err != nil {
			return fmt.Errorf("encode: %v", err)
		}
		if round == 0 {
			pending.Write(o.trailer)
		}
		if _, err := conn.Write(pending.Bytes()); err != nil {
			fmt.Println("closed")
			return nil
		}
		pending.Reset()
		if !collect(events, expected, o.timeout) {
			fmt.Println("closed")
			return nil
		}
	}
	if o.linger > 0 {
		if collect(events, -1, o.linger) {
			fmt.Println("open")
		} else {
			fmt.Println("closed")
		}
	}
	return nil
}

// collect prints n responses (n < 0: any number until the wait ends). It
// reports false when the connection ended first; a wait that runs out with
// responses missing ends the program with an error.
func collect(events <-chan event, n int, wait time.Duration) bool {
	deadline := time.After(wait)
	for got := 0; n < 0 || got < n; got++ {
		select {
		case ev := <-events:
			if ev.err != nil {
				return false
			}
			printResponse(ev.resp)
		case <-deadline:
			if n < 0 {
				return true
			}
			fail(fmt.Errorf("%d of %d responses within %v", got, n, wait))
		}
	}
	return true
}

func printResponse(r *wire.WireResponse) {
	value, text := "<nil>", ""
	switch v := r.Response.(type) {
	case nil:
	case *wire.DispatcherResponse:
		switch r := v.Response.(type) {
		case nil:
		case *models.KeysValuesPair:
			b, _ := json.Marshal(r)
			value = "json:" + string(b)
		default:
			value = fmt.Sprintf("%T:%v", r, r)
		}
		text = v.Error
	default:
		value = fmt.Sprintf("raw %T:%v", v, v)
	}
	fmt.Printf("%d|%s|%s|%s\n", r.ID, value, text, strings.SplitN(r.Error, "\n", 2)[0])
}
