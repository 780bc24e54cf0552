// Command cloudstandin is a loopback stand-in for the cloud services the
// secret stores and the Redis IAM token source call: AWS STS, Secrets
// Manager and the instance metadata service; the Azure token endpoint,
// managed identity and Key Vault; Google's OAuth token endpoint, STS, IAM
// credentials and Secret Manager; the AWS SSO portal's GetRoleCredentials
// and Kinesis (for the analytics exporter). It serves them all on one HTTPS port
// (chosen by the Host header, under a certificate authority made for the
// run) and the metadata services on one plain HTTP port.
//
// Every request is checked the way the real service checks it: SigV4
// signatures are recomputed from the request, JWT assertions are verified
// against the keys this program made, bearer tokens must be ones it issued.
//
// Usage: cloudstandin -dir <dir> [-google-token-life 1h]
// It writes into dir: ca.pem, gcp-sa.json (a service-account key),
// gcp-user.json (an authorized user), gcp-external.json (an external
// account with a file source), gcp-external-aws.json (one whose source is
// AWS), gcp-subject-token, azure-client.pem
// (certificate and key), azure-federated-token, aws-web-identity-token;
// then prints "READY <https port> <http port>" and serves until stdin
// closes.
package main

import (
	"crypto/tls"
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"os"
	"strings"
	"sync"
	"time"
)

type standin struct {
	dir       string
	tokenLife time.Duration
	keys      *keys

	mu     sync.Mutex
	tokens map[string]string // bearer token -> who it was issued to
	seq    int
	counts map[string]int
}

func (s *standin) issue(prefix, who string) string {
	s.mu.Lock()
	defer s.mu.Unlock()
	s.seq++
	t := fmt.Sprintf("%s-%d-%d", prefix, time.Now().UnixNano(), s.seq)
	s.tokens[t] = who
	s.counts[prefix]++
	return t
}

func (s *standin) count(kind string) {
	s.mu.Lock()
	s.counts[kind]++
	s.mu.Unlock()
}

func (s *standin) bearer(r *http.Request) (string, bool) {
	h := r.Header.Get("Authorization")
	if !strings.HasPrefix(h, "Bearer ") {
		return "", false
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	who, ok := s.tokens[strings.TrimPrefix(h, "Bearer ")]
	return who, ok
}

func (s *standin) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	host := r.Host
	if h, _, err := net.SplitHostPort(host); err == nil {
		host = h
	}
	switch {
	case r.URL.Path == "/_standin/counts":
		s.mu.Lock()
		for k, v := range s.counts {
			fmt.Fprintf(w, "%s %d\n", k, v)
		}
		s.mu.Unlock()
	case strings.HasPrefix(host, "sts.") && strings.HasSuffix(host, ".amazonaws.com"):
		s.awsSTS(w, r)
	case strings.HasPrefix(host, "secretsmanager.") && strings.HasSuffix(host, ".amazonaws.com"):
		s.awsSecretsManager(w, r)
	case strings.HasPrefix(host, "kinesis.") && strings.HasSuffix(host, ".amazonaws.com"):
		s.awsKinesis(w, r)
	case strings.HasPrefix(host, "portal.sso.") && strings.HasSuffix(host, ".amazonaws.com"):
		s.awsSSO(w, r)
	case host == "169.254.169.254" && strings.HasPrefix(r.URL.Path, "/latest/"):
		s.awsIMDS(w, r)
	case host == "169.254.169.254" && strings.HasPrefix(r.URL.Path, "/metadata/identity/"):
		s.azureManagedIdentity(w, r)
	case host == "login.microsoftonline.com":
		s.azureToken(w, r)
	case strings.HasSuffix(host, ".vault.azure.net"):
		s.azureKeyVault(w, r)
	case host == "oauth2.googleapis.com":
		s.googleToken(w, r)
	case host == "sts.googleapis.com":
		s.googleSTS(w, r)
	case host == "iamcredentials.googleapis.com":
		s.googleIAMCredentials(w, r)
	case host == "secretmanager.googleapis.com" || strings.HasSuffix(host, ".rep.googleapis.com"):
		s.googleSecretManager(w, r)
	case host == "metadata.google.internal" || (host == "169.254.169.254" && strings.HasPrefix(r.URL.Path, "/computeMetadata/")):
		s.googleMetadata(w, r)
	default:
		http.Error(w, "no stand-in for host "+host, http.StatusNotFound)
	}
}

func main() {
	dir := flag.String("dir", "", "directory for the generated files")
	life := flag.Duration("google-token-life", time.Hour, "life of Google access tokens")
	flag.Parse()
	if *dir == "" {
		log.Fatal("-dir is required")
	}
	k, err := makeKeys(*dir)
	if err != nil {
		log.Fatal(err)
	}
	s := &standin{dir: *dir, tokenLife: *life, keys: k, tokens: map[string]string{}, counts: map[string]int{}}
	tlsLn, err := tls.Listen("tcp", "127.0.0.1:0", &tls.Config{Certificates: []tls.Certificate{k.server}})
	if err != nil {
		log.Fatal(err)
	}
	plainLn, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		log.Fatal(err)
	}
	go http.Serve(tlsLn, s)
	go http.Serve(plainLn, s)
	fmt.Printf("READY %d %d\n", tlsLn.Addr().(*net.TCPAddr).Port, plainLn.Addr().(*net.TCPAddr).Port)
	os.Stdout.Sync()
	io.Copy(io.Discard, os.Stdin)
}
