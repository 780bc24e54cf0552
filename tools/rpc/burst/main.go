// Command burst loads an RPC server the way a busy gateway fleet does and
// reports every reply that does not come in time. Each round:
//
//  1. one connection sends -burst ".Ping" requests back to back (each
//     encoded and flushed on its own, without waiting), reads their
//     replies, makes one more call on the same connection and closes it;
//  2. -fresh new connections each make one call at the same time.
//
// Every call has its own deadline (-burst-timeout for the burst's replies,
// -call-timeout for the single calls). The tool prints one line per fault,
//
//	round <n> burst: <got> of <want> replies        (or: follow-up call: <why>)
//	round <n> fresh <k>: <why>
//
// and at the end
//
//	rounds <n> lost <count>
//
// It exits 0 whatever it saw; failing to dial prints "error: <text>" and
// exits 1.
package main

import (
	"errors"
	"flag"
	"fmt"
	"net"
	"os"
	"sync"
	"time"

	"norq/tools/rpc/wire"
)

type options struct {
	addr         string
	rounds       int
	burst        int
	fresh        int
	compress     bool
	preamble     bool
	burstTimeout time.Duration
	callTimeout  time.Duration
}

func main() {
	var o options
	flag.StringVar(&o.addr, "addr", "", "server host:port")
	flag.IntVar(&o.rounds, "rounds", 5, "rounds of burst and fresh calls")
	flag.IntVar(&o.burst, "burst", 200, "pipelined calls on the burst connection")
	flag.IntVar(&o.fresh, "fresh", 20, "fresh connections after each burst")
	flag.BoolVar(&o.compress, "compress", false, "compress both directions")
	flag.BoolVar(&o.preamble, "preamble", false, "send the preamble with a client identifier")
	flag.DurationVar(&o.burstTimeout, "burst-timeout", 3*time.Second, "wait for the burst's replies")
	flag.DurationVar(&o.callTimeout, "call-timeout", time.Second, "wait for one single call")
	flag.Parse()

	lost := 0
	for round := 1; round <= o.rounds; round++ {
		n, err := burstRound(&o, round)
		if err != nil {
			fmt.Printf("error: %v\n", err)
			os.Exit(1)
		}
		lost += n
		lost += freshRound(&o, round)
	}
	fmt.Printf("rounds %d lost %d\n", o.rounds, lost)
}

// client is one gateway connection: its stream both ways.
type client struct {
	conn net.Conn
	enc  *wire.Encoder
	dec  *wire.Decoder
}

func dial(o *options, id string) (*client, error) {
	conn, err := net.DialTimeout("tcp", o.addr, 5*time.Second)
	if err != nil {
		return nil, err
	}
	var hello []byte
	if o.preamble {
		if hello, err = wire.Preamble(id); err != nil {
			conn.Close()
			return nil, err
		}
	}
	hello = append(hello, wire.CompressionByte(o.compress))
	if _, err := conn.Write(hello); err != nil {
		conn.Close()
		return nil, err
	}
	return &client{conn: conn, enc: wire.NewEncoder(conn, o.compress), dec: wire.NewDecoder(conn, o.compress)}, nil
}

func (c *client) send(id uint64) error {
	if err := c.enc.Encode(wire.Call(id, "Ping", nil)); err != nil {
		return err
	}
	return c.enc.Flush()
}

// receive reads one reply before the deadline and checks it answers Ping.
func (c *client) receive(deadline time.Time) (uint64, error) {
	c.conn.SetReadDeadline(deadline)
	var resp wire.WireResponse
	if err := c.dec.Decode(&resp); err != nil {
		return 0, err
	}
	d, ok := resp.Response.(*wire.DispatcherResponse)
	if !ok || resp.Error != "" || d.Error != "" || d.Response != true {
		return resp.ID, fmt.Errorf("reply %d is not Ping's true: %+v", resp.ID, resp)
	}
	return resp.ID, nil
}

// burstRound returns the replies missing on the burst connection,
// counting a failed follow-up call as one.
func burstRound(o *options, round int) (int, error) {
	c, err := dial(o, fmt.Sprintf("burst-%d", round))
	if err != nil {
		return 0, err
	}
	defer c.conn.Close()
	for id := 1; id <= o.burst; id++ {
		if err := c.send(uint64(id)); err != nil {
			return 0, err
		}
	}
	seen := make(map[uint64]bool)
	deadline := time.Now().Add(o.burstTimeout)
	for len(seen) < o.burst {
		id, err := c.receive(deadline)
		if err != nil {
			break
		}
		seen[id] = true
	}
	if len(seen) < o.burst {
		fmt.Printf("round %d burst: %d of %d replies\n", round, len(seen), o.burst)
		return o.burst - len(seen), nil
	}
	follow := uint64(o.burst + 1)
	if err := c.send(follow); err != nil {
		fmt.Printf("round %d follow-up call: %v\n", round, err)
		return 1, nil
	}
	id, err := c.receive(time.Now().Add(o.callTimeout))
	if err == nil && id != follow {
		err = fmt.Errorf("reply %d instead of %d", id, follow)
	}
	if err != nil {
		fmt.Printf("round %d follow-up call: %v\n", round, err)
		return 1, nil
	}
	return 0, nil
}

// freshRound returns how many of the single calls got no reply in time.
func freshRound(o *options, round int) int {
	var wg sync.WaitGroup
	faults := make([]error, o.fresh)
	for k := 0; k < o.fresh; k++ {
		wg.Add(1)
		go func(k int) {
			defer wg.Done()
			faults[k] = singleCall(o, fmt.Sprintf("fresh-%d-%d", round, k))
		}(k)
	}
	wg.Wait()
	lost := 0
	for k, err := range faults {
		if err != nil {
			fmt.Printf("round %d fresh %d: %v\n", round, k, err)
			lost++
		}
	}
	return lost
}

func singleCall(o *options, id string) error {
	c, err := dial(o, id)
	if err != nil {
		return err
	}
	defer c.conn.Close()
	if err := c.send(1); err != nil {
		return err
	}
	got, err := c.receive(time.Now().Add(o.callTimeout))
	var timeout net.Error
	if errors.As(err, &timeout) && timeout.Timeout() {
		return errors.New("no reply within the deadline")
	}
	if err == nil && got != 1 {
		err = fmt.Errorf("reply %d instead of 1", got)
	}
	return err
}
