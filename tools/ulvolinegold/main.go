// Command ulvolinegold writes the goldens of the standard-output and
// syslog exporters: the JSON line of a record (encoding/json of the line's
// map, with Go's HTML escaping), and the syslog frames that log/syslog's
// network writer sends over UDP and TCP for Go's %v of the message map.
// In the frames the time stamp, host name and process ID are replaced by
// {TIME}, {HOST} and {PID}.
// Usage (from tools/): GOPROXY=off go run ./ulvolinegold ../src/analytics/ulvos/exporters/testdata
package main

import (
	"bufio"
	"bytes"
	"encoding/json"
	"fmt"
	"log/syslog"
	"net"
	"os"
	"path/filepath"
	"strings"
	"time"
)

func record() AnalyticsRecord {
	zone := time.FixedZone("", 2*3600+30*60)
	return AnalyticsRecord{
		Method:        "POST",
		Host:          "api.example.com",
		Path:          "/v1/users/<id>&x",
		RawPath:       "/v1/users/%3Cid%3E",
		ContentLength: 0,
		UserAgent:     "curl/8.0",
		ResponseCode:  200,
		APIKey:        "key-1",
		TimeStamp:     time.Date(2026, 12, 15, 10, 37, 12, 250000000, zone),
		APIVersion:    "v2",
		APIName:       "My API",
		APIID:         "api-1",
		OrgID:         "org-1",
		RequestTime:   12,
		RawRequest:    "POST /x HTTP/1.1\r\nHost: a\r\n\r\n[ 1, 2\n]",
		RawResponse:   "HTTP/1.1 500 Oops\r\nX: y\r\n\r\nnot json\n",
		IPAddress:     "81.2.69.142",
		Tags:          []string{"t1"},
		Alias:         "alice",
		ExpireAt:      time.Date(2027, 1, 14, 10, 37, 12, 0, time.UTC),
	}
}

func removeWhitespaces(s string) string {
	var b strings.Builder
	for i := 0; i < len(s); i++ {
		switch s[i] {
		case '\n':
			b.WriteByte(' ')
		case '\r', '\t':
		default:
			b.WriteByte(s[i])
		}
	}
	return b.String()
}

func transformHTTPPayload(raw string) string {
	if raw == "" {
		return raw
	}
	parts := strings.SplitN(raw, "\r\n\r\n", 2)
	if len(parts) == 2 && json.Valid([]byte(parts[1])) {
		var buf bytes.Buffer
		if err := json.Compact(&buf, []byte(parts[1])); err == nil {
			return fmt.Sprintf("%s %s", removeWhitespaces(parts[0]), buf.String())
		}
	}
	return removeWhitespaces(raw)
}

func jsonLine(r AnalyticsRecord, field string) []byte {
	r.RawRequest = transformHTTPPayload(r.RawRequest)
	r.RawResponse = transformHTTPPayload(r.RawResponse)
	switch field {
	case "time", "msg", "level", "log_error":
		field = "fields." + field
	}
	b, err := json.Marshal(map[string]interface{}{
		"level": "info",
		"msg":   "",
		"time":  "2024-05-01T10:20:30Z",
		field:   r,
	})
	if err != nil {
		panic(err)
	}
	return append(b, '\n')
}

// lineBreaks is how the syslog exporter writes line feeds, carriage
// returns and NULs of the message's texts, none of which may reach a frame.
var lineBreaks = strings.NewReplacer("\n", `\n`, "\r", `\r`, "\x00", `\0`)

func message(r AnalyticsRecord) string {
	e := lineBreaks.Replace
	return fmt.Sprintf("%v", map[string]interface{}{
		"timestamp":       r.TimeStamp,
		"method":          e(r.Method),
		"path":            e(r.Path),
		"raw_path":        e(r.RawPath),
		"response_code":   r.ResponseCode,
		"alias":           e(r.Alias),
		"api_key":         e(r.APIKey),
		"api_version":     e(r.APIVersion),
		"api_name":        e(r.APIName),
		"api_id":          e(r.APIID),
		"org_id":          e(r.OrgID),
		"oauth_id":        e(r.OauthID),
		"raw_request":     e(r.RawRequest),
		"request_time_ms": r.RequestTime,
		"raw_response":    e(r.RawResponse),
		"ip_address":      e(r.IPAddress),
		"host":            e(r.Host),
		"content_length":  r.ContentLength,
		"user_agent":      e(r.UserAgent),
	})
}

// placeholders replaces the parts of a frame that depend on the moment and
// the machine.
func placeholders(frame string) string {
	rest := frame[strings.Index(frame, ">")+1:]
	fields := strings.SplitN(rest, " ", 3)
	tagAndPid := fields[2]
	open := strings.Index(tagAndPid, "[")
	close := strings.Index(tagAndPid, "]: ")
	return frame[:strings.Index(frame, ">")+1] + "{TIME} {HOST} " + tagAndPid[:open] + "[{PID}" +
		tagAndPid[close:]
}

func udpFrame(priority syslog.Priority, tag, msg string) string {
	pc, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	defer pc.Close()
	w, err := syslog.Dial("udp", pc.LocalAddr().String(), priority, tag)
	if err != nil {
		panic(err)
	}
	defer w.Close()
	if _, err := w.Write([]byte(msg)); err != nil {
		panic(err)
	}
	buf := make([]byte, 65536)
	n, _, err := pc.ReadFrom(buf)
	if err != nil {
		panic(err)
	}
	return placeholders(string(buf[:n]))
}

func tcpFrames(priority syslog.Priority, tag string, msgs []string) string {
	ln, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		panic(err)
	}
	defer ln.Close()
	w, err := syslog.Dial("tcp", ln.Addr().String(), priority, tag)
	if err != nil {
		panic(err)
	}
	conn, err := ln.Accept()
	if err != nil {
		panic(err)
	}
	defer conn.Close()
	for _, m := range msgs {
		if _, err := w.Write([]byte(m)); err != nil {
			panic(err)
		}
	}
	w.Close()
	var out strings.Builder
	sc := bufio.NewScanner(conn)
	sc.Buffer(make([]byte, 65536), 1<<20)
	for sc.Scan() {
		out.WriteString(placeholders(sc.Text() + "\n"))
	}
	return out.String()
}

func write(dir, name string, data []byte) {
	if err := os.WriteFile(filepath.Join(dir, name), data, 0o644); err != nil {
		panic(err)
	}
}

func main() {
	dir := os.Args[1]
	r := record()
	write(dir, "stdout_line.json", jsonLine(r, "vorl-analytics-record"))
	write(dir, "stdout_line_time.json", jsonLine(r, "time"))
	msg := message(r)
	write(dir, "syslog_udp.txt", []byte(udpFrame(14, "syslog-ulvo", msg)))
	second := r
	second.ResponseCode = 404
	second.TimeStamp = time.Date(2026, 12, 15, 10, 37, 12, 0, time.UTC)
	write(dir, "syslog_tcp.txt", []byte(tcpFrames(0, "custom", []string{msg, message(second)})))
}
