package main

import (
	"crypto/hmac"
	"crypto/sha256"
	"encoding/base64"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"net/url"
	"sort"
	"strings"
	"time"
)

const (
	awsStaticKey    = "AKIDSTANDINSTATIC"
	awsStaticSecret = "standin/static/secret"
	awsRoleARN      = "arn:aws:iam::123456789012:role/norq-reader"
	awsExternalID   = "norq-external"
	awsIMDSRole     = "norq-instance-role"
)

type awsCreds struct {
	secret, token string
	role          bool
}

// awsIssued holds the temporary credentials handed out by STS and IMDS.
var awsIssued = map[string]awsCreds{awsStaticKey: {secret: awsStaticSecret}}

func hmacSHA256(key []byte, data string) []byte {
	m := hmac.New(sha256.New, key)
	m.Write([]byte(data))
	return m.Sum(nil)
}

func awsEncode(s string, keepSlash bool) string {
	var b strings.Builder
	for _, c := range []byte(s) {
		if (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
			c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/') {
			b.WriteByte(c)
		} else {
			fmt.Fprintf(&b, "%%%02X", c)
		}
	}
	return b.String()
}

// verifySigV4 recomputes the request's signature for the service and
// returns the credentials it was made with.
func (s *standin) verifySigV4(r *http.Request, body []byte, service string) (awsCreds, error) {
	auth := r.Header.Get("Authorization")
	if !strings.HasPrefix(auth, "AWS4-HMAC-SHA256 ") {
		return awsCreds{}, fmt.Errorf("missing SigV4 Authorization")
	}
	parts := map[string]string{}
	for _, p := range strings.Split(strings.TrimPrefix(auth, "AWS4-HMAC-SHA256 "), ", ") {
		kv := strings.SplitN(p, "=", 2)
		if len(kv) == 2 {
			parts[kv[0]] = kv[1]
		}
	}
	scope := strings.Split(parts["Credential"], "/")
	if len(scope) != 5 || scope[3] != service || scope[4] != "aws4_request" {
		return awsCreds{}, fmt.Errorf("bad credential scope %q", parts["Credential"])
	}
	s.mu.Lock()
	creds, ok := awsIssued[scope[0]]
	s.mu.Unlock()
	if !ok {
		return awsCreds{}, fmt.Errorf("unknown access key %s", scope[0])
	}
	if creds.token != r.Header.Get("X-Amz-Security-Token") {
		return awsCreds{}, fmt.Errorf("session token does not belong to the access key")
	}
	amzDate := r.Header.Get("X-Amz-Date")
	when, err := time.Parse("20060102T150405Z", amzDate)
	if err != nil || time.Since(when) > 5*time.Minute || time.Until(when) > 5*time.Minute {
		return awsCreds{}, fmt.Errorf("bad or stale X-Amz-Date %q", amzDate)
	}
	if scope[1] != amzDate[:8] {
		return awsCreds{}, fmt.Errorf("scope date does not match X-Amz-Date")
	}
	signed := strings.Split(parts["SignedHeaders"], ";")
	var canonHeaders strings.Builder
	for _, h := range signed {
		v := strings.Join(r.Header.Values(h), ",")
		if h == "host" {
			v = r.Host
		}
		canonHeaders.WriteString(h + ":" + strings.Join(strings.Fields(v), " ") + "\n")
	}
	q := r.URL.Query()
	var names []string
	for k := range q {
		names = append(names, k)
	}
	sort.Strings(names)
	var qs []string
	for _, k := range names {
		for _, v := range q[k] {
			qs = append(qs, awsEncode(k, false)+"="+awsEncode(v, false))
		}
	}
	sum := sha256.Sum256(body)
	creq := strings.Join([]string{r.Method, awsEncode(r.URL.Path, true), strings.Join(qs, "&"),
		canonHeaders.String(), parts["SignedHeaders"], hex.EncodeToString(sum[:])}, "\n")
	creqSum := sha256.Sum256([]byte(creq))
	sts := "AWS4-HMAC-SHA256\n" + amzDate + "\n" + strings.Join(scope[1:], "/") + "\n" + hex.EncodeToString(creqSum[:])
	key := hmacSHA256([]byte("AWS4"+creds.secret), scope[1])
	key = hmacSHA256(key, scope[2])
	key = hmacSHA256(key, scope[3])
	key = hmacSHA256(key, "aws4_request")
	if hex.EncodeToString(hmacSHA256(key, sts)) != parts["Signature"] {
		return awsCreds{}, fmt.Errorf("signature mismatch")
	}
	return creds, nil
}

func (s *standin) issueAWS(prefix string, role bool) (string, awsCreds) {
	id := s.issue(prefix, "aws")
	c := awsCreds{secret: "secret-" + id, token: "token-" + id, role: role}
	s.mu.Lock()
	awsIssued[id] = c
	s.mu.Unlock()
	return id, c
}

func stsError(w http.ResponseWriter, status int, code, msg string) {
	w.WriteHeader(status)
	fmt.Fprintf(w, `<ErrorResponse><Error><Type>Sender</Type><Code>%s</Code><Message>%s</Message></Error><RequestId>sts-req-1</RequestId></ErrorResponse>`, code, msg)
}

func (s *standin) awsSTS(w http.ResponseWriter, r *http.Request) {
	body, _ := io.ReadAll(r.Body)
	form, _ := url.ParseQuery(string(body))
	switch form.Get("Action") {
	case "AssumeRole":
		if _, err := s.verifySigV4(r, body, "sts"); err != nil {
			stsError(w, 403, "SignatureDoesNotMatch", err.Error())
			return
		}
		if form.Get("RoleArn") != awsRoleARN || form.Get("ExternalId") != awsExternalID || form.Get("RoleSessionName") == "" {
			stsError(w, 403, "AccessDenied", "not authorized to perform sts:AssumeRole")
			return
		}
	case "AssumeRoleWithWebIdentity":
		if form.Get("WebIdentityToken") != awsWebIdentity || form.Get("RoleArn") != awsRoleARN {
			stsError(w, 403, "AccessDenied", "invalid web identity token")
			return
		}
	default:
		stsError(w, 400, "InvalidAction", "unknown action")
		return
	}
	id, c := s.issueAWS("ASIAROLE", true)
	fmt.Fprintf(w, `<%sResponse><%sResult><Credentials><AccessKeyId>%s</AccessKeyId><SecretAccessKey>%s</SecretAccessKey><SessionToken>%s</SessionToken><Expiration>%s</Expiration></Credentials></%sResult></%sResponse>`,
		form.Get("Action"), form.Get("Action"), id, c.secret, c.token,
		time.Now().Add(time.Hour).UTC().Format(time.RFC3339), form.Get("Action"), form.Get("Action"))
}

func smError(w http.ResponseWriter, status int, code, msg string) {
	w.Header().Set("x-amzn-RequestId", "sm-req-1")
	w.WriteHeader(status)
	json.NewEncoder(w).Encode(map[string]string{"__type": code, "message": msg})
}

func (s *standin) awsSecretsManager(w http.ResponseWriter, r *http.Request) {
	body, _ := io.ReadAll(r.Body)
	creds, err := s.verifySigV4(r, body, "secretsmanager")
	if err != nil {
		smError(w, 403, "InvalidSignatureException", err.Error())
		return
	}
	if r.Header.Get("X-Amz-Target") != "secretsmanager.GetSecretValue" ||
		r.Header.Get("Content-Type") != "application/x-amz-json-1.1" {
		smError(w, 400, "InvalidRequestException", "unsupported operation")
		return
	}
	var in struct{ SecretId, VersionId, VersionStage string }
	if err := json.Unmarshal(body, &in); err != nil {
		smError(w, 400, "SerializationException", err.Error())
		return
	}
	name := in.SecretId
	if strings.HasPrefix(name, "arn:") {
		name = name[strings.LastIndex(name, ":")+1:]
	}
	out := map[string]interface{}{"Name": name, "VersionId": "v-current"}
	switch {
	case name == "role-only" && !creds.role:
		smError(w, 400, "AccessDeniedException", "not authorized")
		return
	case name == "app/db" && in.VersionStage == "AWSPREVIOUS":
		out["SecretString"] = `{"password":"old"}`
	case name == "app/db" || name == "role-only":
		out["SecretString"] = `{"user":"norq","password":"s3cr3t"}`
	case name == "binary":
		out["SecretBinary"] = base64.StdEncoding.EncodeToString([]byte("\x00bin\n"))
	case name == "bad-param":
		smError(w, 400, "InvalidParameterException", "bad parameter")
		return
	case name == "throttled":
		smError(w, 400, "ThrottlingException", "rate exceeded")
		return
	default:
		smError(w, 400, "ResourceNotFoundException", "Secrets Manager can't find the specified secret.")
		return
	}
	w.Header().Set("Content-Type", "application/x-amz-json-1.1")
	json.NewEncoder(w).Encode(out)
}

func (s *standin) awsIMDS(w http.ResponseWriter, r *http.Request) {
	if r.URL.Path == "/latest/api/token" {
		if r.Method != http.MethodPut || r.Header.Get("X-aws-ec2-metadata-token-ttl-seconds") == "" {
			http.Error(w, "bad token request", 400)
			return
		}
		io.WriteString(w, s.issue("imds", "imds"))
		return
	}
	if _, ok := s.bearerHeader(r.Header.Get("X-aws-ec2-metadata-token")); !ok {
		http.Error(w, "unauthorized", 401)
		return
	}
	const base = "/latest/meta-data/iam/security-credentials/"
	switch r.URL.Path {
	case "/latest/meta-data/placement/availability-zone":
		io.WriteString(w, "eu-west-1b")
	case base, strings.TrimSuffix(base, "/"):
		io.WriteString(w, awsIMDSRole)
	case base + awsIMDSRole:
		id, c := s.issueAWS("ASIAIMDS", false)
		json.NewEncoder(w).Encode(map[string]string{"Code": "Success", "AccessKeyId": id,
			"SecretAccessKey": c.secret, "Token": c.token,
			"Expiration": time.Now().Add(time.Hour).UTC().Format(time.RFC3339)})
	default:
		http.NotFound(w, r)
	}
}

func (s *standin) bearerHeader(token string) (string, bool) {
	s.mu.Lock()
	defer s.mu.Unlock()
	who, ok := s.tokens[token]
	return who, ok
}

const (
	awsSSOToken   = "sso-standin-access-token"
	awsSSOAccount = "123456789012"
	awsSSORole    = "norq-reader"
)

// awsSSO is the portal's GetRoleCredentials: the bearer token of a sign-in
// for one account and role.
func (s *standin) awsSSO(w http.ResponseWriter, r *http.Request) {
	fail := func(status int, kind, msg string) {
		w.Header().Set("x-amzn-ErrorType", kind+":http://internal.amazon.com/coral/com.amazonaws.switchboard.portal/")
		w.Header().Set("x-amzn-RequestId", "sso-req-1")
		w.WriteHeader(status)
		json.NewEncoder(w).Encode(map[string]string{"message": msg})
	}
	q := r.URL.Query()
	switch {
	case r.Method != http.MethodGet || r.URL.Path != "/federation/credentials":
		fail(404, "ResourceNotFoundException", "unknown path")
	case r.Header.Get("x-amz-sso_bearer_token") != awsSSOToken:
		fail(401, "UnauthorizedException", "Session token not found or invalid")
	case q.Get("account_id") != awsSSOAccount || q.Get("role_name") != awsSSORole:
		fail(403, "ForbiddenException", "No access")
	default:
		id, c := s.issueAWS("ASIASSO", true)
		json.NewEncoder(w).Encode(map[string]interface{}{"roleCredentials": map[string]interface{}{
			"accessKeyId": id, "secretAccessKey": c.secret, "sessionToken": c.token,
			"expiration": time.Now().Add(time.Hour).UnixMilli()}})
	}
}

func kinesisError(w http.ResponseWriter, status int, code, msg string) {
	w.Header().Set("x-amzn-RequestId", "kinesis-req-1")
	w.WriteHeader(status)
	json.NewEncoder(w).Encode(map[string]string{"__type": code, "message": msg})
}

// awsKinesis serves PutRecords, DescribeStream and StartStreamEncryption.
// A stream "encrypted" is encrypted with the key "key-1"; encrypting the
// stream "busy" answers ResourceInUseException; a record whose data holds
// "refuse-me" is refused inside a successful PutRecords.
func (s *standin) awsKinesis(w http.ResponseWriter, r *http.Request) {
	body, _ := io.ReadAll(r.Body)
	if _, err := s.verifySigV4(r, body, "kinesis"); err != nil {
		kinesisError(w, 400, "InvalidSignatureException", err.Error())
		return
	}
	var in struct {
		StreamName, EncryptionType, KeyId string
		Records                           []struct {
			Data         []byte
			PartitionKey string
		}
	}
	if err := json.Unmarshal(body, &in); err != nil {
		kinesisError(w, 400, "SerializationException", err.Error())
		return
	}
	switch r.Header.Get("X-Amz-Target") {
	case "Kinesis_20131202.PutRecords":
		s.count("kinesis-calls")
		var out []map[string]string
		failed := 0
		for i, rec := range in.Records {
			if len(rec.Data) == 0 || rec.PartitionKey == "" || len(rec.PartitionKey) > 256 {
				kinesisError(w, 400, "ValidationException", fmt.Sprintf("record %d: empty data or bad partition key", i))
				return
			}
			if strings.Contains(string(rec.Data), "refuse-me") {
				failed++
				out = append(out, map[string]string{"ErrorCode": "ProvisionedThroughputExceededException", "ErrorMessage": "Rate exceeded"})
				continue
			}
			s.count("kinesis-records")
			out = append(out, map[string]string{"SequenceNumber": fmt.Sprint(time.Now().UnixNano()), "ShardId": "shardId-000000000000"})
		}
		json.NewEncoder(w).Encode(map[string]interface{}{"FailedRecordCount": failed, "Records": out})
	case "Kinesis_20131202.DescribeStream":
		d := map[string]string{"StreamName": in.StreamName, "EncryptionType": "NONE"}
		if in.StreamName == "encrypted" {
			d["EncryptionType"], d["KeyId"] = "KMS", "key-1"
		}
		json.NewEncoder(w).Encode(map[string]interface{}{"StreamDescription": d})
	case "Kinesis_20131202.StartStreamEncryption":
		if in.StreamName == "busy" {
			kinesisError(w, 400, "ResourceInUseException", "stream is being updated")
			return
		}
		s.count("kinesis-encrypt")
		io.WriteString(w, "{}")
	default:
		kinesisError(w, 400, "UnknownOperationException", "unknown operation")
	}
}
