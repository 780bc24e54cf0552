package main

import (
	"encoding/base64"
	"encoding/binary"
	"encoding/json"
	"fmt"
	"net"
	"sort"
	"sync"
	"time"

	"norq/tools/rpc/wire"
)

// probes calls Ping on o.probes connections of their own every
// o.probeEvery until stop is called, which reports how many answered and
// the slowest answer, or the first failure.
func probes(o *options, prefix string) (stop func() (int, time.Duration, error), err error) {
	done := make(chan struct{})
	var wg sync.WaitGroup
	var mu sync.Mutex
	pings, slowest := 0, time.Duration(0)
	var probeErr error
	var conns []*client
	for k := 0; k < o.probes; k++ {
		p, err := dial(o, fmt.Sprintf("%s-probe-%d", prefix, k))
		if err != nil {
			for _, c := range conns {
				c.conn.Close()
			}
			return nil, err
		}
		conns = append(conns, p)
		// One Ping before the attack, so that each probe's connection has
		// been accepted and served once: what it measures later is the
		// server's answer, not the queue of connections to accept.
		if _, err := p.call(1, "Ping", nil, o.timeout); err != nil {
			return nil, fmt.Errorf("probe before the attack: %v", err)
		}
		wg.Add(1)
		go func(p *client) {
			defer wg.Done()
			for id := uint64(2); ; id++ {
				select {
				case <-done:
					return
				case <-time.After(o.probeEvery):
				}
				start := time.Now()
				a, err := p.call(id, "Ping", nil, o.timeout)
				took := time.Since(start)
				mu.Lock()
				if err == nil && a != "bool:true||" {
					err = fmt.Errorf("Ping answered %s", a)
				}
				if err != nil && probeErr == nil {
					probeErr = err
				}
				pings++
				if took > slowest {
					slowest = took
				}
				mu.Unlock()
				if err != nil {
					return
				}
			}
		}(p)
	}
	return func() (int, time.Duration, error) {
		close(done)
		wg.Wait()
		for _, c := range conns {
			c.conn.Close()
		}
		return pings, slowest, probeErr
	}, nil
}

// endProbes stops the probes and prints their line.
func endProbes(stop func() (int, time.Duration, error)) error {
	pings, slowest, err := stop()
	if err != nil {
		return fmt.Errorf("probe: %v", err)
	}
	fmt.Println("pings", pings, "slowest", slowest.Milliseconds())
	return nil
}

// dialCompressed is dial with a compressed stream.
func dialCompressed(o *options, id string) (*client, error) { return dialStream(o, id, true) }

// closedCount waits until hold has passed, or every connection has been
// closed by the server, and counts those the server closed; none of them
// is owed an answer.
func closedCount(conns []net.Conn, hold time.Duration) int {
	end := time.Now().Add(hold)
	var mu sync.Mutex
	var wg sync.WaitGroup
	n := 0
	for _, c := range conns {
		wg.Add(1)
		go func(c net.Conn) {
			defer wg.Done()
			c.SetReadDeadline(end)
			buf := make([]byte, 4096)
			for {
				if _, err := c.Read(buf); err != nil {
					if ne, ok := err.(net.Error); !ok || !ne.Timeout() {
						mu.Lock()
						n++
						mu.Unlock()
					}
					return
				}
			}
		}(c)
	}
	wg.Wait()
	return n
}

// amplify sends, on -conns compressed connections that never log in,
// -calls ".DeleteKeys" calls of -elems empty texts each, which compress
// to a few bytes per thousand. Prints
//
//	closed <n> of <conns>
//	pings <count> slowest <milliseconds>
func amplify(o *options) error {
	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	keys := make([]string, o.elems)
	var conns []net.Conn
	for k := 0; k < o.conns; k++ {
		c, err := dialCompressed(o, fmt.Sprintf("%s-%d", o.id, k))
		if err != nil {
			return err
		}
		defer c.conn.Close()
		conns = append(conns, c.conn)
		go func(c *client) {
			for id := 1; id <= o.calls; id++ {
				if c.enc.Encode(wire.Call(uint64(id), "DeleteKeys", keys)) != nil {
					return
				}
			}
			c.enc.Flush()
		}(c)
	}
	fmt.Println("closed", closedCount(conns, o.hold), "of", o.conns)
	return endProbes(stop)
}

// noRead sends, on -conns connections that never log in, -calls Pings
// back to back and never reads an answer; they stay open for -hold.
// Prints
//
//	pings <count> slowest <milliseconds>
func noRead(o *options) error {
	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	var conns []*client
	for k := 0; k < o.conns; k++ {
		c, err := dial(o, fmt.Sprintf("%s-%d", o.id, k))
		if err != nil {
			return err
		}
		defer c.conn.Close()
		conns = append(conns, c)
		go func(c *client) {
			for id := 1; id <= o.calls; id++ {
				if c.enc.Encode(wire.Call(uint64(id), "Ping", nil)) != nil {
					return
				}
			}
			c.enc.Flush()
		}(c)
	}
	time.Sleep(o.hold)
	return endProbes(stop)
}

// unfinished starts, on -conns compressed connections that never log in,
// one message of -bytes bytes and sends all of it but its last byte
// (zeros, which compress to almost nothing); it then waits -hold. Prints
//
//	closed <n> of <conns>
//	pings <count> slowest <milliseconds>
func unfinished(o *options) error {
	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	var conns []net.Conn
	for k := 0; k < o.conns; k++ {
		c, err := dialCompressed(o, fmt.Sprintf("%s-%d", o.id, k))
		if err != nil {
			return err
		}
		defer c.conn.Close()
		conns = append(conns, c.conn)
		go func(c *client) {
			// A gob message: its byte count as an unsigned integer, then
			// the bytes.
			var count [binary.MaxVarintLen64 + 1]byte
			n := putGobUint(count[:], uint64(o.bytes))
			w := c.enc.Raw()
			if _, err := w.Write(count[:n]); err != nil {
				return
			}
			zeros := make([]byte, 1<<20)
			for left := o.bytes - 1; left > 0; left -= len(zeros) {
				if left < len(zeros) {
					zeros = zeros[:left]
				}
				if _, err := w.Write(zeros); err != nil {
					return
				}
			}
			c.enc.Flush()
		}(c)
	}
	fmt.Println("closed", closedCount(conns, o.hold), "of", o.conns)
	return endProbes(stop)
}

// putGobUint writes x as gob encodes an unsigned integer: itself below
// 128, else the negated byte count and the big-endian bytes.
func putGobUint(b []byte, x uint64) int {
	if x < 128 {
		b[0] = byte(x)
		return 1
	}
	var be [8]byte
	binary.BigEndian.PutUint64(be[:], x)
	i := 0
	for i < 7 && be[i] == 0 {
		i++
	}
	b[0] = byte(-(8 - i))
	return 1 + copy(b[1:], be[i:])
}

// manyConns opens -conns connections that never log in, calls Ping once
// on each and keeps them all open for -hold. Prints
//
//	answered <n> of <conns>
//	pings <count> slowest <milliseconds>
func manyConns(o *options) error {
	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	var mu sync.Mutex
	var wg sync.WaitGroup
	answered := 0
	var conns []*client
	for k := 0; k < o.conns; k++ {
		c, err := dial(o, fmt.Sprintf("%s-%d", o.id, k))
		if err != nil {
			return fmt.Errorf("connection %d: %v", k, err)
		}
		defer c.conn.Close()
		conns = append(conns, c)
	}
	for _, c := range conns {
		wg.Add(1)
		go func(c *client) {
			defer wg.Done()
			if a, err := c.call(1, "Ping", nil, o.timeout); err == nil && a == "bool:true||" {
				mu.Lock()
				answered++
				mu.Unlock()
			}
		}(c)
	}
	wg.Wait()
	time.Sleep(o.hold)
	fmt.Println("answered", answered, "of", o.conns)
	return endProbes(stop)
}

// spreadPolls logs in with -key as client -id, then opens -conns more
// connections as the same client, as a gateway's pool does, and sends
// -polls calls of -call with the text argument -arg on each, -pace apart
// (0: back to back).
// Prints
//
//	login <answer>
//	answer <answer> <count>      one line per kind, sorted
//	pings <count> slowest <milliseconds>
func spreadPolls(o *options) error {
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
	var pool []*client
	for k := 0; k < o.conns; k++ {
		p, err := dial(o, o.id)
		if err != nil {
			return err
		}
		defer p.conn.Close()
		pool = append(pool, p)
	}
	stop, err := probes(o, o.id)
	if err != nil {
		return err
	}
	var mu sync.Mutex
	var wg sync.WaitGroup
	answers := make(map[string]int)
	var readErr error
	for _, p := range pool {
		wg.Add(1)
		go func(p *client) {
			defer wg.Done()
			for id := 1; id <= o.polls; id++ {
				if err := p.enc.Encode(wire.Call(uint64(id), o.call, o.arg)); err != nil {
					return
				}
				if o.pace > 0 {
					if p.enc.Flush() != nil {
						return
					}
					time.Sleep(o.pace)
				}
			}
			p.enc.Flush()
			deadline := time.Now().Add(o.timeout)
			for n := 0; n < o.polls; n++ {
				_, a, err := p.answer(deadline)
				mu.Lock()
				if err != nil {
					if readErr == nil {
						readErr = fmt.Errorf("%d of %d answers: %v", n, o.polls, err)
					}
					mu.Unlock()
					return
				}
				answers[a]++
				mu.Unlock()
			}
		}(p)
	}
	wg.Wait()
	if readErr != nil {
		stop()
		return readErr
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

// poolBatch logs in with -key as client -id, then, on a second, compressed
// connection of the same client that never logs in itself (as a member of
// a gateway's pool), sends one analytics batch of -records records of the
// organisation -arg, each about a KiB. Prints
//
//	login <answer>
//	batch <answer>
func poolBatch(o *options) error {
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
	p, err := dialCompressed(o, o.id)
	if err != nil {
		return err
	}
	defer p.conn.Close()
	now := time.Now().UTC().Format(time.RFC3339Nano)
	records := make([]map[string]interface{}, o.records)
	for i := range records {
		records[i] = map[string]interface{}{
			"api_id": "flood-batch", "org_id": o.arg, "path": fmt.Sprintf("/p/%d", i),
			"response_code": 200, "timestamp": now,
			"raw_request": base64.StdEncoding.EncodeToString(make([]byte, 700)),
		}
	}
	batch, err := json.Marshal(records)
	if err != nil {
		return err
	}
	a, err := p.call(1, "PurgeAnalyticsData", string(batch), o.timeout)
	closedOr("batch", a, err)
	return nil
}
