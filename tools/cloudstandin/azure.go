package main

import (
	"crypto/rsa"
	"crypto/sha1"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"strings"
	"time"
)

const vaultScope = "https://vault.azure.net/.default"

func azureTokenError(w http.ResponseWriter, code, desc string) {
	w.WriteHeader(401)
	json.NewEncoder(w).Encode(map[string]string{"error": code, "error_description": desc})
}

func (s *standin) azureToken(w http.ResponseWriter, r *http.Request) {
	endpoint := "/" + azureTenant + "/oauth2/v2.0/token"
	if r.URL.Path != endpoint || r.Method != http.MethodPost {
		http.Error(w, "unknown tenant or path", 400)
		return
	}
	r.ParseForm()
	f := r.PostForm
	if f.Get("grant_type") != "client_credentials" || f.Get("client_id") != azureClient || f.Get("scope") != vaultScope {
		azureTokenError(w, "invalid_request", "bad grant, client or scope")
		return
	}
	switch {
	case f.Get("client_secret") != "":
		if f.Get("client_secret") != azureSecret {
			azureTokenError(w, "invalid_client", "AADSTS7000215: Invalid client secret provided.")
			return
		}
	case f.Get("client_assertion_type") == "urn:ietf:params:oauth:client-assertion-type:jwt-bearer":
		a := f.Get("client_assertion")
		if a == azureFederated {
			break
		}
		header, claims, err := verifyJWT(a, s.keys.azureCert.PublicKey.(*rsa.PublicKey))
		if err != nil {
			azureTokenError(w, "invalid_client", "assertion: "+err.Error())
			return
		}
		thumb := sha1.Sum(s.keys.azureCert.Raw)
		if header["x5t"] != base64.RawURLEncoding.EncodeToString(thumb[:]) ||
			claims["aud"] != "https://login.microsoftonline.com"+endpoint ||
			claims["iss"] != azureClient || claims["sub"] != azureClient || claims["jti"] == nil {
			azureTokenError(w, "invalid_client", "assertion claims or thumbprint do not match")
			return
		}
	default:
		azureTokenError(w, "invalid_client", "no client credential")
		return
	}
	json.NewEncoder(w).Encode(map[string]interface{}{"token_type": "Bearer", "expires_in": 3599,
		"access_token": s.issue("azure", "app")})
}

func (s *standin) azureManagedIdentity(w http.ResponseWriter, r *http.Request) {
	q := r.URL.Query()
	if r.Header.Get("Metadata") != "true" || q.Get("resource") != "https://vault.azure.net" || q.Get("api-version") == "" {
		http.Error(w, `{"error":"invalid_request"}`, 400)
		return
	}
	who := "system"
	if id := q.Get("client_id"); id != "" {
		if id != azureClient {
			w.WriteHeader(400)
			io.WriteString(w, `{"error":"invalid_request","error_description":"Identity not found"}`)
			return
		}
		who = "user-assigned"
	}
	json.NewEncoder(w).Encode(map[string]string{"token_type": "Bearer", "resource": "https://vault.azure.net",
		"expires_in": "3599", "expires_on": fmt.Sprint(time.Now().Add(time.Hour).Unix()),
		"access_token": s.issue("azure", "mi-"+who)})
}

func kvError(w http.ResponseWriter, status int, code, inner string) {
	e := map[string]interface{}{"code": code, "message": code + " (stand-in)"}
	if inner != "" {
		e["innererror"] = map[string]string{"code": inner}
	}
	w.WriteHeader(status)
	json.NewEncoder(w).Encode(map[string]interface{}{"error": e})
}

func (s *standin) azureKeyVault(w http.ResponseWriter, r *http.Request) {
	w.Header().Set("x-ms-request-id", "kv-req-"+fmt.Sprint(time.Now().UnixNano()%100000))
	if _, ok := s.bearer(r); !ok || !strings.HasPrefix(r.Header.Get("Authorization"), "Bearer azure-") {
		// The challenge names the tenant and the resource; two vaults
		// answer with a challenge a client must refuse.
		tenant, resource := azureTenant, "https://vault.azure.net"
		switch strings.SplitN(r.Host, ".", 2)[0] {
		case "norq-foreign":
			resource = "https://vault.example.net"
		case "norq-tenant2":
			tenant = "99999999-2222-3333-4444-555555555555"
		}
		body, _ := io.ReadAll(r.Body)
		if r.Header.Get("Authorization") == "" {
			s.count("kv-challenge")
			if len(body) > 0 {
				s.count("kv-unauthenticated-body")
			}
		}
		w.Header().Set("WWW-Authenticate", `Bearer authorization="https://login.microsoftonline.com/`+tenant+`", resource="`+resource+`"`)
		kvError(w, 401, "Unauthorized", "")
		return
	}
	if r.URL.Query().Get("api-version") == "" {
		kvError(w, 400, "BadParameter", "")
		return
	}
	parts := strings.Split(strings.TrimPrefix(r.URL.Path, "/secrets/"), "/")
	name, version := parts[0], ""
	if len(parts) > 1 {
		version = parts[1]
	}
	if r.Method == http.MethodPut {
		kvError(w, 403, "Forbidden", "ForbiddenByPolicy")
		return
	}
	value := ""
	switch {
	case name == "db-password" && version == "0123abcd":
		value = "old-password"
	case name == "db-password" && version == "":
		value = "new-password\n"
	case name == "disabled":
		kvError(w, 403, "Forbidden", "SecretDisabled")
		return
	case name == "forbidden":
		kvError(w, 403, "Forbidden", "ForbiddenByPolicy")
		return
	case name == "soft-deleted":
		kvError(w, 409, "Conflict", "ObjectIsDeletedButRecoverable")
		return
	case name == "bad-request":
		kvError(w, 400, "BadParameter", "")
		return
	case name == "broken":
		kvError(w, 500, "InternalError", "")
		return
	case name == "no-value":
		json.NewEncoder(w).Encode(map[string]string{"id": "https://" + r.Host + "/secrets/no-value/1"})
		return
	default:
		kvError(w, 404, "SecretNotFound", "")
		return
	}
	json.NewEncoder(w).Encode(map[string]interface{}{"value": value,
		"id": "https://" + r.Host + "/secrets/" + name + "/0123abcd", "attributes": map[string]bool{"enabled": true}})
}
