package main

import (
	"crypto/rand"
	"crypto/rsa"
	"crypto/tls"
	"crypto/x509"
	"crypto/x509/pkix"
	"encoding/json"
	"encoding/pem"
	"math/big"
	"net"
	"os"
	"path/filepath"
	"time"
)

// Names the server certificate carries: every service host the tests
// reach under its real name.
var serverNames = []string{
	"localhost",
	"sts.eu-west-1.amazonaws.com", "secretsmanager.eu-west-1.amazonaws.com",
	"portal.sso.eu-west-1.amazonaws.com", "kinesis.eu-west-1.amazonaws.com",
	"login.microsoftonline.com", "norq-test.vault.azure.net", "norq-foreign.vault.azure.net",
	"norq-tenant2.vault.azure.net",
	"oauth2.googleapis.com", "sts.googleapis.com", "iamcredentials.googleapis.com",
	"secretmanager.googleapis.com", "secretmanager.europe-west1.rep.googleapis.com",
}

const (
	gcpServiceAccount = "reader@norq-test.iam.gserviceaccount.com"
	gcpUserClientID   = "user-client.apps.googleusercontent.com"
	gcpUserSecret     = "user-client-secret"
	gcpRefreshToken   = "user-refresh-token"
	gcpSubjectToken   = "external-subject-token"
	azureTenant       = "11111111-2222-3333-4444-555555555555"
	azureClient       = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"
	azureSecret       = "azure-client-secret"
	azureFederated    = "azure-federated-token"
	awsWebIdentity    = "aws-web-identity-token"
)

type keys struct {
	server    tls.Certificate
	gcpSA     *rsa.PublicKey
	azureCert *x509.Certificate
}

func writePEM(path, kind string, der []byte, more ...*pem.Block) error {
	data := pem.EncodeToMemory(&pem.Block{Type: kind, Bytes: der})
	for _, b := range more {
		data = append(data, pem.EncodeToMemory(b)...)
	}
	return os.WriteFile(path, data, 0o600)
}

func makeKeys(dir string) (*keys, error) {
	caKey, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return nil, err
	}
	ca := &x509.Certificate{
		SerialNumber: big.NewInt(1), Subject: pkix.Name{CommonName: "cloudstandin CA"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(24 * time.Hour),
		IsCA: true, BasicConstraintsValid: true, KeyUsage: x509.KeyUsageCertSign,
	}
	caDER, err := x509.CreateCertificate(rand.Reader, ca, ca, &caKey.PublicKey, caKey)
	if err != nil {
		return nil, err
	}
	ca, _ = x509.ParseCertificate(caDER)
	if err := writePEM(filepath.Join(dir, "ca.pem"), "CERTIFICATE", caDER); err != nil {
		return nil, err
	}
	srvKey, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return nil, err
	}
	srv := &x509.Certificate{
		SerialNumber: big.NewInt(2), Subject: pkix.Name{CommonName: "cloudstandin"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(24 * time.Hour),
		DNSNames: serverNames, IPAddresses: []net.IP{net.ParseIP("127.0.0.1")},
		ExtKeyUsage: []x509.ExtKeyUsage{x509.ExtKeyUsageServerAuth}, KeyUsage: x509.KeyUsageDigitalSignature,
	}
	srvDER, err := x509.CreateCertificate(rand.Reader, srv, ca, &srvKey.PublicKey, caKey)
	if err != nil {
		return nil, err
	}
	k := &keys{server: tls.Certificate{Certificate: [][]byte{srvDER}, PrivateKey: srvKey}}

	// The Google service-account key document.
	saKey, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return nil, err
	}
	k.gcpSA = &saKey.PublicKey
	saPKCS8, _ := x509.MarshalPKCS8PrivateKey(saKey)
	sa, _ := json.Marshal(map[string]string{
		"type": "service_account", "project_id": "norq-test", "private_key_id": "key-1",
		"private_key":  string(pem.EncodeToMemory(&pem.Block{Type: "PRIVATE KEY", Bytes: saPKCS8})),
		"client_email": gcpServiceAccount, "client_id": "1234567890",
		"token_uri": "https://oauth2.googleapis.com/token",
	})
	user, _ := json.Marshal(map[string]string{
		"type": "authorized_user", "client_id": gcpUserClientID, "client_secret": gcpUserSecret,
		"refresh_token": gcpRefreshToken,
	})
	subject := filepath.Join(dir, "gcp-subject-token")
	ext, _ := json.Marshal(map[string]interface{}{
		"type": "external_account", "audience": "//iam.googleapis.com/projects/1/locations/global/workloadIdentityPools/p/providers/q",
		"subject_token_type": "urn:ietf:params:oauth:token-type:jwt",
		"token_url":          "https://sts.googleapis.com/v1/token",
		"service_account_impersonation_url": "https://iamcredentials.googleapis.com/v1/projects/-/serviceAccounts/" +
			gcpServiceAccount + ":generateAccessToken",
		"credential_source": map[string]string{"file": subject},
	})
	extAWS, _ := json.Marshal(map[string]interface{}{
		"type": "external_account", "audience": "//iam.googleapis.com/projects/1/locations/global/workloadIdentityPools/p/providers/aws",
		"subject_token_type": "urn:ietf:params:aws:token-type:aws4_request",
		"token_url":          "https://sts.googleapis.com/v1/token",
		"credential_source": map[string]string{"environment_id": "aws1",
			"region_url":                     "http://169.254.169.254/latest/meta-data/placement/availability-zone",
			"url":                            "http://169.254.169.254/latest/meta-data/iam/security-credentials",
			"regional_cred_verification_url": "https://sts.{region}.amazonaws.com?Action=GetCallerIdentity&Version=2011-06-15",
			"imdsv2_session_token_url":       "http://169.254.169.254/latest/api/token"},
	})
	files := map[string][]byte{
		"gcp-external-aws.json": extAWS,
		"gcp-sa.json":           sa, "gcp-user.json": user, "gcp-external.json": ext,
		"gcp-subject-token": []byte(gcpSubjectToken), "azure-federated-token": []byte(azureFederated),
		"aws-web-identity-token": []byte(awsWebIdentity),
	}
	for name, data := range files {
		if err := os.WriteFile(filepath.Join(dir, name), data, 0o600); err != nil {
			return nil, err
		}
	}

	// The Azure application's certificate, self-signed, with its key.
	azKey, err := rsa.GenerateKey(rand.Reader, 2048)
	if err != nil {
		return nil, err
	}
	az := &x509.Certificate{
		SerialNumber: big.NewInt(3), Subject: pkix.Name{CommonName: "norq-app"},
		NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(24 * time.Hour),
	}
	azDER, err := x509.CreateCertificate(rand.Reader, az, az, &azKey.PublicKey, azKey)
	if err != nil {
		return nil, err
	}
	k.azureCert, _ = x509.ParseCertificate(azDER)
	azPKCS8, _ := x509.MarshalPKCS8PrivateKey(azKey)
	if err := writePEM(filepath.Join(dir, "azure-client.pem"), "CERTIFICATE", azDER,
		&pem.Block{Type: "PRIVATE KEY", Bytes: azPKCS8}); err != nil {
		return nil, err
	}
	return k, nil
}
