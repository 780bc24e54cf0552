#!/bin/sh
# Makes the PEM fixtures of the certs tests with the openssl CLI (OpenSSL 3;
# the DES-CBC key needs its legacy provider). Rerun from anywhere with
#   sh src/gateway/certs/testdata/gen.sh
# It overwrites every fixture with fresh keys; the tests read them and
# compare with what OpenSSL itself parses, so they need no other update.
#
# Secret of the encrypted keys: "correct horse". The tests try others.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
secret='pass:correct horse'

ec_key() { openssl ecparam -name prime256v1 -genkey -noout -out "$1"; }

# A chain: root, intermediate and two leaves issued under the intermediate.
ec_key root.key
openssl req -x509 -new -key root.key -subj "/CN=Norq Test Root" -days 36500 \
  -addext "basicConstraints=critical,CA:TRUE" -out "$tmp/root.pem"
ec_key "$tmp/intermediate.key"
openssl req -new -key "$tmp/intermediate.key" -subj "/CN=Norq Test Intermediate" \
  -out "$tmp/intermediate.csr"
printf 'basicConstraints=critical,CA:TRUE\n' > "$tmp/ca.ext"
openssl x509 -req -in "$tmp/intermediate.csr" -CA "$tmp/root.pem" -CAkey root.key \
  -set_serial 2 -days 36500 -extfile "$tmp/ca.ext" -out "$tmp/intermediate.pem"
for leaf in leaf other_leaf; do
  ec_key "$leaf.key"
  openssl req -new -key "$leaf.key" -subj "/CN=$leaf.norq.test" -out "$tmp/$leaf.csr"
  printf 'subjectAltName=DNS:%s.norq.test\n' "$leaf" > "$tmp/$leaf.ext"
  openssl x509 -req -in "$tmp/$leaf.csr" -CA "$tmp/intermediate.pem" \
    -CAkey "$tmp/intermediate.key" -set_serial 3 -days 36500 -extfile "$tmp/$leaf.ext" \
    -out "$tmp/$leaf.pem"
done
cat "$tmp/leaf.pem" "$tmp/intermediate.pem" "$tmp/root.pem" > chain.pem
cat "$tmp/other_leaf.pem" "$tmp/intermediate.pem" "$tmp/root.pem" > other_chain.pem
rm root.key other_leaf.key

# Keys of the leaf in every form: PKCS #1 is not possible for EC, so an
# RSA key stands for it.
openssl genrsa -traditional -out rsa_pkcs1.key 2048 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in rsa_pkcs1.key -out rsa_pkcs8.key
mv leaf.key ec_sec1.key
openssl pkcs8 -topk8 -nocrypt -in ec_sec1.key -out ec_pkcs8.key
openssl genpkey -algorithm ed25519 -out ed25519_pkcs8.key
openssl pkey -in ec_sec1.key -pubout -out public.key

# The legacy encryption with a DEK-Info header.
openssl rsa -in rsa_pkcs1.key -traditional -des3 -passout "$secret" \
  -out rsa_des_ede3.key 2>/dev/null
openssl rsa -provider legacy -provider default -in rsa_pkcs1.key -traditional -des \
  -passout "$secret" -out rsa_des.key 2>/dev/null
openssl ec -in ec_sec1.key -aes-256-cbc -passout "$secret" -out ec_aes256.key 2>/dev/null
# PKCS #8 encryption has no DEK-Info header and is not decrypted.
openssl pkcs8 -topk8 -v2 aes-256-cbc -in ec_sec1.key -passout "$secret" \
  -out ec_pkcs8_encrypted.key

cat > garbage.pem <<'GARBAGE'
Not a PEM text at all.
-----BEGIN CERTIFICATE-----
this is !! not base64
-----END CERTIFICATE-----
-----BEGIN RSA PRIVATE KEY-----
no end line follows
GARBAGE
chmod 644 ./*.key ./*.pem
