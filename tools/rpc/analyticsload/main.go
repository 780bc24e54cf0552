// Command analyticsload pushes analytics the way a fleet of gateways does.
// Each of -conns connections announces its own client identifier in the
// preamble, logs in with the session key -key and then sends -batches
// "PurgeAnalyticsData" calls of -records records each, one after the
// other, waiting for every reply. Every record belongs to -org; one in
// twenty answers 500, one in ten is a GraphQL and one in ten an MCP
// record, and their APIs, keys and paths vary, so that every raw and
// aggregate table gets rows. At the end it prints
//
//	records <n> seconds <s> records_per_second <r> errors <e>
//
// then the first error text, if there was one. Dial and login failures print
// "error: <text>" and exit with status 1.
package main

import (
	"encoding/json"
	"errors"
	"flag"
	"fmt"
	"net"
	"os"
	"strconv"
	"sync"
	"time"

	"norq/tools/analyticsrecord"
	"norq/tools/rpc/wire"
)

type options struct {
	addr     string
	key      string
	org      string
	conns    int
	batches  int
	records  int
	compress bool
	timeout  time.Duration
}

func main() {
	var o options
	flag.StringVar(&o.addr, "addr", "", "server host:port")
	flag.StringVar(&o.key, "key", "", "a session key of the organisation")
	flag.StringVar(&o.org, "org", "", "the organisation of the records")
	flag.IntVar(&o.conns, "conns", 4, "connections, each sending its batches in turn")
	flag.IntVar(&o.batches, "batches", 20, "calls per connection")
	flag.IntVar(&o.records, "records", 1000, "records per call")
	flag.BoolVar(&o.compress, "compress", false, "compress both directions")
	flag.DurationVar(&o.timeout, "timeout", time.Minute, "longest wait for one reply")
	flag.Parse()
	if o.addr == "" || o.key == "" || o.org == "" {
		fail(errors.New("-addr, -key and -org are required"))
	}
	// Every connection has its batches encoded before the clock starts, so
	// the figure is the server's alone.
	payloads := make([][]string, o.conns)
	for c := range payloads {
		for b := 0; b < o.batches; b++ {
			payloads[c] = append(payloads[c], batch(o.org, c, b, o.records))
		}
	}
	clients := make([]*client, o.conns)
	for c := range clients {
		cl, err := login(&o, c)
		if err != nil {
			fail(err)
		}
		defer cl.conn.Close()
		clients[c] = cl
	}
	var (
		mu       sync.Mutex
		errCount int
		firstErr string
		wg       sync.WaitGroup
	)
	start := time.Now()
	for c := range clients {
		wg.Add(1)
		go func(c int) {
			defer wg.Done()
			for b, p := range payloads[c] {
				if err := clients[c].call(uint64(b+2), "PurgeAnalyticsData", p, o.timeout); err != nil {
					mu.Lock()
					errCount++
					if firstErr == "" {
						firstErr = err.Error()
					}
					mu.Unlock()
				}
			}
		}(c)
	}
	wg.Wait()
	seconds := time.Since(start).Seconds()
	total := o.conns * o.batches * o.records
	fmt.Printf("records %d seconds %.3f records_per_second %.0f errors %d\n", total, seconds,
		float64(total)/seconds, errCount)
	if firstErr != "" {
		fmt.Println(firstErr)
	}
}

func fail(err error) {
	fmt.Println("error:", err)
	os.Exit(1)
}

// batch is the JSON array of one call: records n of connection c, batch b.
func batch(org string, c, b, n int) string {
	now := time.Now().UTC()
	records := make([]analyticsrecord.AnalyticsRecord, n)
	for i := range records {
		k := (c*1000+b)*n + i
		r := &records[i]
		r.Method = "GET"
		r.Host = "api.example.com"
		r.Path = "/orders/" + strconv.Itoa(k%50)
		r.RawPath = r.Path
		r.UserAgent = "analyticsload/1.0"
		r.ResponseCode = 200
		if k%20 == 0 {
			r.ResponseCode = 500
		}
		r.APIKey = "key" + strconv.Itoa(k%500)
		r.TimeStamp = now
		r.Day, r.Month, r.Year, r.Hour = int64(now.Day()), int64(now.Month()), int64(now.Year()), int64(now.Hour())
		r.APIVersion = "v1"
		r.APIName = "orders"
		r.APIID = "api" + strconv.Itoa(k%20)
		r.OrgID = org
		r.RequestTime = int64(5 + k%40)
		r.RawRequest = "R0VUIC9vcmRlcnMgSFRUUC8xLjENCkhvc3Q6IGFwaS5leGFtcGxlLmNvbQ0KDQo="
		r.RawResponse = "SFRUUC8xLjEgMjAwIE9LDQpDb250ZW50LUxlbmd0aDogMg0KDQp7fQ=="
		r.IPAddress = "10.0.0." + strconv.Itoa(k%250)
		r.Latency.Total = r.RequestTime
		r.Latency.Upstream = r.RequestTime - 2
		r.Tags = []string{"tag" + strconv.Itoa(k%5)}
		r.ExpireAt = now.Add(24 * time.Hour)
		switch k % 10 {
		case 3:
			r.GraphQLStats.IsGraphQL = true
			r.GraphQLStats.OperationType = 1
			r.GraphQLStats.RootFields = []string{"orders"}
			r.GraphQLStats.Types = map[string][]string{"Order": {"id", "total"}}
		case 7:
			r.MCPStats.IsMCP = true
			r.MCPStats.JSONRPCMethod = "tools/call"
			r.MCPStats.PrimitiveType = "tool"
			r.MCPStats.PrimitiveName = "lookup" + strconv.Itoa(k%3)
		}
	}
	text, err := json.Marshal(records)
	if err != nil {
		fail(err)
	}
	return string(text)
}

// client is one gateway connection.
type client struct {
	conn net.Conn
	enc  *wire.Encoder
	dec  *wire.Decoder
}

func login(o *options, c int) (*client, error) {
	conn, err := net.DialTimeout("tcp", o.addr, 5*time.Second)
	if err != nil {
		return nil, err
	}
	pre, err := wire.Preamble("analyticsload-" + strconv.Itoa(c))
	if err != nil {
		return nil, err
	}
	if _, err := conn.Write(append(pre, wire.CompressionByte(o.compress))); err != nil {
		return nil, err
	}
	cl := &client{conn: conn, enc: wire.NewEncoder(conn, o.compress), dec: wire.NewDecoder(conn, o.compress)}
	if err := cl.call(1, "Login", o.key, o.timeout); err != nil {
		return nil, fmt.Errorf("login: %v", err)
	}
	return cl, nil
}

// call sends one named call and reads its reply; a reply with an error, or
// a login answered false, is an error.
func (cl *client) call(id uint64, name string, payload interface{}, timeout time.Duration) error {
	cl.conn.SetDeadline(time.Now().Add(timeout))
	defer cl.conn.SetDeadline(time.Time{})
	if err := cl.enc.Encode(wire.Call(id, name, payload)); err != nil {
		return err
	}
	if err := cl.enc.Flush(); err != nil {
		return err
	}
	var resp wire.WireResponse
	if err := cl.dec.Decode(&resp); err != nil {
		return err
	}
	if resp.Error != "" {
		return errors.New(resp.Error)
	}
	d, ok := resp.Response.(*wire.DispatcherResponse)
	if !ok {
		return fmt.Errorf("unexpected reply %T", resp.Response)
	}
	if d.Error != "" {
		return errors.New(d.Error)
	}
	if b, isBool := d.Response.(bool); isBool && !b {
		return fmt.Errorf("%s answered false", name)
	}
	return nil
}
