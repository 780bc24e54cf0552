package main

import (
	"encoding/base64"
	"encoding/json"
	"fmt"
	"hash/crc32"
	"io"
	"net/http"
	"net/url"
	"strings"
	"time"
)

const cloudPlatform = "https://www.googleapis.com/auth/cloud-platform"

func googleError(w http.ResponseWriter, status int, grpcStatus, msg string) {
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	json.NewEncoder(w).Encode(map[string]interface{}{"error": map[string]interface{}{
		"code": status, "message": msg, "status": grpcStatus}})
}

func (s *standin) googleAccessToken(w http.ResponseWriter, who string) {
	json.NewEncoder(w).Encode(map[string]interface{}{"access_token": s.issue("ya29.gcp", who),
		"expires_in": int(s.tokenLife.Seconds()), "token_type": "Bearer"})
}

func (s *standin) googleToken(w http.ResponseWriter, r *http.Request) {
	r.ParseForm()
	f := r.PostForm
	switch f.Get("grant_type") {
	case "urn:ietf:params:oauth:grant-type:jwt-bearer":
		_, claims, err := verifyJWT(f.Get("assertion"), s.keys.gcpSA)
		if err != nil || claims["iss"] != gcpServiceAccount || claims["aud"] != "https://oauth2.googleapis.com/token" ||
			claims["scope"] != cloudPlatform {
			w.WriteHeader(400)
			fmt.Fprintf(w, `{"error":"invalid_grant","error_description":"Invalid JWT Signature. %v %v"}`, err, claims)
			return
		}
		s.googleAccessToken(w, "sa")
	case "refresh_token":
		if f.Get("client_id") != gcpUserClientID || f.Get("client_secret") != gcpUserSecret || f.Get("refresh_token") != gcpRefreshToken {
			w.WriteHeader(400)
			io.WriteString(w, `{"error":"invalid_grant","error_description":"Bad Request"}`)
			return
		}
		s.googleAccessToken(w, "user")
	default:
		w.WriteHeader(400)
		io.WriteString(w, `{"error":"unsupported_grant_type"}`)
	}
}

func (s *standin) googleSTS(w http.ResponseWriter, r *http.Request) {
	r.ParseForm()
	f := r.PostForm
	subjectOK := f.Get("subject_token") == gcpSubjectToken
	if f.Get("subject_token_type") == "urn:ietf:params:aws:token-type:aws4_request" {
		if err := s.verifyAWSSubject(f.Get("subject_token"), f.Get("audience")); err != nil {
			w.WriteHeader(400)
			io.WriteString(w, `{"error":"invalid_grant","error_description":"aws subject token: `+err.Error()+`"}`)
			return
		}
		subjectOK = true
		s.count("gcp-aws-subject")
	}
	if r.URL.Path != "/v1/token" || f.Get("grant_type") != "urn:ietf:params:oauth:grant-type:token-exchange" ||
		!subjectOK || !strings.Contains(f.Get("scope"), cloudPlatform) ||
		f.Get("audience") == "" {
		w.WriteHeader(400)
		io.WriteString(w, `{"error":"invalid_grant","error_description":"token exchange refused"}`)
		return
	}
	json.NewEncoder(w).Encode(map[string]interface{}{"access_token": s.issue("ya29.sts", "federated"),
		"issued_token_type": "urn:ietf:params:oauth:token-type:access_token", "token_type": "Bearer", "expires_in": 3600})
}

func (s *standin) googleIAMCredentials(w http.ResponseWriter, r *http.Request) {
	const prefix = "/v1/projects/-/serviceAccounts/"
	if _, ok := s.bearer(r); !ok {
		googleError(w, 401, "UNAUTHENTICATED", "Request had invalid authentication credentials.")
		return
	}
	if !strings.HasPrefix(r.URL.Path, prefix) || !strings.HasSuffix(r.URL.Path, ":generateAccessToken") {
		googleError(w, 404, "NOT_FOUND", "unknown method")
		return
	}
	sa := strings.TrimSuffix(strings.TrimPrefix(r.URL.Path, prefix), ":generateAccessToken")
	var in struct {
		Delegates []string `json:"delegates"`
		Scope     []string `json:"scope"`
		Lifetime  string   `json:"lifetime"`
	}
	if err := json.NewDecoder(r.Body).Decode(&in); err != nil || len(in.Scope) == 0 || in.Scope[0] != cloudPlatform {
		googleError(w, 400, "INVALID_ARGUMENT", "bad request body")
		return
	}
	if sa != gcpServiceAccount {
		googleError(w, 403, "PERMISSION_DENIED", "Permission 'iam.serviceAccounts.getAccessToken' denied")
		return
	}
	for _, d := range in.Delegates {
		if !strings.HasPrefix(d, "projects/-/serviceAccounts/") {
			googleError(w, 400, "INVALID_ARGUMENT", "bad delegate "+d)
			return
		}
	}
	json.NewEncoder(w).Encode(map[string]string{"accessToken": s.issue("ya29.imp", "impersonated:"+sa),
		"expireTime": time.Now().Add(s.tokenLife).UTC().Format(time.RFC3339)})
}

func (s *standin) googleMetadata(w http.ResponseWriter, r *http.Request) {
	w.Header().Set("Metadata-Flavor", "Google")
	if r.URL.Path == "/computeMetadata/v1/" {
		return
	}
	if r.Header.Get("Metadata-Flavor") != "Google" || r.URL.Path != "/computeMetadata/v1/instance/service-accounts/default/token" {
		http.NotFound(w, r)
		return
	}
	s.googleAccessToken(w, "gce")
}

func (s *standin) googleSecretManager(w http.ResponseWriter, r *http.Request) {
	if _, ok := s.bearer(r); !ok || !strings.HasPrefix(r.Header.Get("Authorization"), "Bearer ya29.") {
		googleError(w, 401, "UNAUTHENTICATED", "Request had invalid authentication credentials.")
		return
	}
	path := strings.TrimPrefix(r.URL.Path, "/v1/")
	if !strings.HasSuffix(path, ":access") || r.Method != http.MethodGet {
		googleError(w, 400, "INVALID_ARGUMENT", "unsupported call")
		return
	}
	name := strings.TrimSuffix(path, ":access")
	parent := "projects/norq-test/"
	if strings.HasSuffix(r.Host, ".rep.googleapis.com") {
		parent += "locations/europe-west1/"
	}
	if !strings.HasPrefix(name, parent+"secrets/") {
		googleError(w, 404, "NOT_FOUND", "wrong project or location")
		return
	}
	rest := strings.TrimPrefix(name, parent+"secrets/")
	parts := strings.SplitN(rest, "/versions/", 2)
	secret, version := parts[0], parts[1]
	data, crc := "", true
	switch {
	case secret == "api-key" && version == "1":
		data = "key-v1"
	case secret == "api-key" && version == "latest":
		data = "key-v2\n"
	case secret == "json" && version == "latest":
		data = `{"user":"norq","password":"g00gle"}`
	case secret == "no-crc":
		data, crc = "unchecked", false
	case secret == "bad-crc":
		data = "tampered"
	case secret == "destroyed":
		googleError(w, 400, "FAILED_PRECONDITION", "Secret Version is in DESTROYED state.")
		return
	case secret == "denied":
		googleError(w, 403, "PERMISSION_DENIED", "Permission 'secretmanager.versions.access' denied")
		return
	case secret == "bad-arg":
		googleError(w, 400, "INVALID_ARGUMENT", "invalid version")
		return
	case secret == "unavailable":
		googleError(w, 503, "UNAVAILABLE", "try again")
		return
	default:
		googleError(w, 404, "NOT_FOUND", "Secret ["+name+"] not found or has no versions.")
		return
	}
	payload := map[string]string{"data": base64.StdEncoding.EncodeToString([]byte(data))}
	if crc {
		sum := crc32.Checksum([]byte(data), crc32.MakeTable(crc32.Castagnoli))
		if secret == "bad-crc" {
			sum ^= 1
		}
		payload["dataCrc32c"] = fmt.Sprint(sum)
	}
	json.NewEncoder(w).Encode(map[string]interface{}{"name": name, "payload": payload})
}

// verifyAWSSubject checks an AWS subject token the way Google's STS does:
// it must be a GetCallerIdentity request to AWS STS, bound to the audience,
// whose SigV4 signature holds.
func (s *standin) verifyAWSSubject(token, audience string) error {
	raw, err := url.QueryUnescape(token)
	if err != nil {
		return err
	}
	var req struct {
		URL     string `json:"url"`
		Method  string `json:"method"`
		Headers []struct {
			Key   string `json:"key"`
			Value string `json:"value"`
		} `json:"headers"`
	}
	if err := json.Unmarshal([]byte(raw), &req); err != nil {
		return err
	}
	hr, err := http.NewRequest(req.Method, req.URL, nil)
	if err != nil {
		return err
	}
	for _, h := range req.Headers {
		hr.Header.Add(h.Key, h.Value)
	}
	hr.Host = hr.Header.Get("host")
	if hr.URL.Path == "" {
		hr.URL.Path = "/"
	}
	q := hr.URL.Query()
	if req.Method != "POST" || !strings.HasPrefix(hr.URL.Host, "sts.") ||
		q.Get("Action") != "GetCallerIdentity" || hr.Host != hr.URL.Host {
		return fmt.Errorf("not a GetCallerIdentity request")
	}
	if hr.Header.Get("x-goog-cloud-target-resource") != audience {
		return fmt.Errorf("not bound to the audience")
	}
	if !strings.Contains(hr.Header.Get("Authorization"), "x-goog-cloud-target-resource") {
		return fmt.Errorf("the audience is not signed")
	}
	_, err = s.verifySigV4(hr, nil, "sts")
	return err
}
