// Command flood sends, on one RPC connection, what a misbehaving or
// hostile gateway might, and reports how the server answered it and, for
// polls, how its other clients fared meanwhile. Modes (-mode):
//
//	polls  logs in with -key as client -id, sends -polls calls of -call
//	       with the text argument -arg back to back without waiting for
//	       answers, and reads them all; meanwhile -probes other
//	       connections each call Ping every -probe-every. Prints
//	           login <answer>
//	           answer <answer> <count>      one line per kind, sorted
//	           pings <count> slowest <milliseconds>
//	types  sends -types requests without reply, each of a record type of
//	       its own (the request envelope's fields and -fields extra text
//	       fields with long names), then calls Ping. Prints
//	           ping <answer>  or  closed
//	key    calls Login with a key of -key-bytes bytes, then Ping. Prints
//	           login <answer>  or  closed
//	           ping <answer>   or  closed
//
// and, each with -probes connections that call Ping meanwhile and a last
// line "pings <count> slowest <milliseconds>":
//
//	amplify     compressed batches of large calls before any login
//	noread      connections that send Pings and never read
//	unfinished  compressed connections that leave one huge message open
//	conns       many connections at once
//	spread      polls over many connections of one logged-in client
//	batch       a large analytics batch on a pool connection (no probes)
//
// (attacks.go says what each sends and prints.)
//
// An answer is "<value>|<error>|<wire error>" as the gateway stand-in
// prints it. A failure to dial or log in prints "error: <text>" and exits 1.
package main

import (
	"errors"
	"flag"
	"fmt"
	"net"
	"os"
	"reflect"
	"sort"
	"strings"
	"time"

	"norq/tools/rpc/wire"
)

type options struct {
	addr       string
	mode       string
	id         string
	key        string
	call       string
	arg        string
	polls      int
	probes     int
	probeEvery time.Duration
	types      int
	fields     int
	keyBytes   int
	timeout    time.Duration
	conns      int
	calls      int
	elems      int
	bytes      int
	hold       time.Duration
	pace       time.Duration
	records    int
}

func main() {
	var o options
	flag.StringVar(&o.addr, "addr", "", "server host:port")
	flag.StringVar(&o.mode, "mode", "polls", "polls, types or key")
	flag.StringVar(&o.id, "id", "flood", "client identifier of the flooding connection")
	flag.StringVar(&o.key, "key", "", "login key (polls)")
	flag.StringVar(&o.call, "call", "CheckReload", "function to call (polls)")
	flag.StringVar(&o.arg, "arg", "", "its text argument (polls)")
	flag.IntVar(&o.polls, "polls", 10000, "calls sent back to back (polls)")
	flag.IntVar(&o.probes, "probes", 4, "connections that call Ping meanwhile (polls)")
	flag.DurationVar(&o.probeEvery, "probe-every", 20*time.Millisecond, "pause between their calls")
	flag.IntVar(&o.types, "types", 1000, "requests of a record type of their own (types)")
	flag.IntVar(&o.fields, "fields", 20, "extra fields of each such record (types)")
	flag.IntVar(&o.keyBytes, "key-bytes", 1<<20, "length of the login key (key)")
	flag.DurationVar(&o.timeout, "timeout", 60*time.Second, "longest wait for all answers")
	flag.IntVar(&o.conns, "conns", 4, "connections (amplify, noread, unfinished, conns, spread)")
	flag.IntVar(&o.calls, "calls", 24, "calls sent on each connection (amplify, noread)")
	flag.IntVar(&o.elems, "elems", 1000000, "empty texts in each call (amplify)")
	flag.IntVar(&o.bytes, "bytes", 64<<20, "length of the unfinished message (unfinished)")
	flag.DurationVar(&o.hold, "hold", 3*time.Second, "how long the connections stay open")
	flag.DurationVar(&o.pace, "pace", 0, "pause between the calls of one connection (spread)")
	flag.IntVar(&o.records, "records", 1000, "analytics records in the batch (batch)")
	flag.Parse()

	var err error
	switch o.mode {
	case "polls":
		err = floodPolls(&o)
	case "types":
		err = floodTypes(&o)
	case "key":
		err = longKey(&o)
	case "amplify":
		err = amplify(&o)
	case "noread":
		err = noRead(&o)
	case "unfinished":
		err = unfinished(&o)
	case "conns":
		err = manyConns(&o)
	case "spread":
		err = spreadPolls(&o)
	case "batch":
		err = poolBatch(&o)
	default:
		err = fmt.Errorf("unknown mode %q", o.mode)
	}
	if err != nil {
		fmt.Println("error:", err)
		os.Exit(1)
	}
}

type client struct {
	conn net.Conn
	enc  *wire.Encoder
	dec  *wire.Decoder
}

func dial(o *options, id string) (*client, error) { return dialStream(o, id, false) }

// dialStream connects, sends the preamble with id and the compression
// byte, and sets up the stream's codec.
func dialStream(o *options, id string, compressed bool) (*client, error) {
	conn, err := net.DialTimeout("tcp", o.addr, 5*time.Second)
	if err != nil {
		return nil, err
	}
	hello, err := wire.Preamble(id)
	if err != nil {
		conn.Close()
		return nil, err
	}
	if _, err := conn.Write(append(hello, wire.CompressionByte(compressed))); err != nil {
		conn.Close()
		return nil, err
	}
	return &client{conn: conn, enc: wire.NewEncoder(conn, compressed), dec: wire.NewDecoder(conn, compressed)}, nil
}

func (c *client) send(req interface{}) error {
	if err := c.enc.Encode(req); err != nil {
		return err
	}
	return c.enc.Flush()
}

// answer reads one response and prints it as the gateway stand-in does.
func (c *client) answer(deadline time.Time) (uint64, string, error) {
	c.conn.SetReadDeadline(deadline)
	var resp wire.WireResponse
	if err := c.dec.Decode(&resp); err != nil {
		return 0, "", err
	}
	value, text := "<nil>", ""
	if d, ok := resp.Response.(*wire.DispatcherResponse); ok {
		if d.Response != nil {
			value = fmt.Sprintf("%T:%v", d.Response, d.Response)
		}
		text = d.Error
	}
	return resp.ID, fmt.Sprintf("%s|%s|%s", value, text, strings.SplitN(resp.Error, "\n", 2)[0]), nil
}

// call makes one call and returns its answer.
func (c *client) call(id uint64, name string, arg interface{}, wait time.Duration) (string, error) {
	if err := c.send(wire.Call(id, name, arg)); err != nil {
		return "", err
	}
	_, a, err := c.answer(time.Now().Add(wait))
	return a, err
}

func floodPolls(o *options) error {
	c, err := dial(o, o.id)
	if err != nil {
		return err
	}
	defer c.conn.Close()
	login, err := c.call(1, "Login", o.key, o.timeout)
	if err != nil {
		return fmt.Errorf("login: %v", err)
	}
	fmt.Println("login", login)

	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	answers := make(map[string]int)
	read := make(chan error, 1)
	go func() {
		deadline := time.Now().Add(o.timeout)
		for n := 0; n < o.polls; n++ {
			_, a, err := c.answer(deadline)
			if err != nil {
				read <- fmt.Errorf("%d of %d answers: %v", n, o.polls, err)
				return
			}
			answers[a]++
		}
		read <- nil
	}()
	for id := 2; id < 2+o.polls; id++ {
		if err := c.enc.Encode(wire.Call(uint64(id), o.call, o.arg)); err != nil {
			return err
		}
	}
	if err := c.enc.Flush(); err != nil {
		return err
	}
	if err := <-read; err != nil {
		stop()
		return err
	}
	kinds := make([]string, 0, len(answers))
	for a := range answers {
		kinds = append(kinds, a)
	}
	sort.Strings(kinds)
	for _, a := range kinds {
		fmt.Println("answer", a, answers[a])
	}
	return endProbes(stop)
}

// recordType returns a record type that holds the request envelope's
// fields, so that the server reads each value as a request, and extra text
// fields with long names, so that its description is large.
func recordType(n, extra int) reflect.Type {
	fields := []reflect.StructField{
		{Name: "ID", Type: reflect.TypeOf(uint64(0))},
		{Name: "Request", Type: reflect.TypeOf((*interface{})(nil)).Elem()},
	}
	for j := 0; j < extra; j++ {
		fields = append(fields, reflect.StructField{
			Name: fmt.Sprintf("Field%s%d_%d", strings.Repeat("X", 48), n, j),
			Type: reflect.TypeOf(""),
		})
	}
	return reflect.StructOf(fields)
}

// closedOr prints what came back for a call, or "closed" when the server
// ended the connection instead.
func closedOr(label, a string, err error) {
	var timeout net.Error
	switch {
	case err == nil:
		fmt.Println(label, a)
	case errors.As(err, &timeout) && timeout.Timeout():
		fmt.Println(label, "no answer")
	default:
		fmt.Println("closed")
	}
}

func floodTypes(o *options) error {
	c, err := dial(o, o.id)
	if err != nil {
		return err
	}
	defer c.conn.Close()
	for n := 0; n < o.types; n++ {
		// ID 0: no reply is wanted.
		if err := c.send(reflect.New(recordType(n, o.fields)).Elem().Interface()); err != nil {
			fmt.Println("closed")
			return nil
		}
	}
	a, err := c.call(1, "Ping", nil, o.timeout)
	closedOr("ping", a, err)
	return nil
}

func longKey(o *options) error {
	c, err := dial(o, o.id)
	if err != nil {
		return err
	}
	defer c.conn.Close()
	a, err := c.call(1, "Login", strings.Repeat("k", o.keyBytes), o.timeout)
	closedOr("login", a, err)
	if err != nil {
		return nil
	}
	a, err = c.call(2, "Ping", nil, o.timeout)
	closedOr("ping", a, err)
	return nil
}
