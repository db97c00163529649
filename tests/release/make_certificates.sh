#!/bin/sh
# Usage: make_certificates.sh DIR
# Makes a throwaway public key infrastructure in a fresh DIR: a CA
# (ca.pem, valid two days), a code-signing certificate it issued (valid one
# day) with its key in signer.p12, under a random password held only in
# the file password, and a time-stamping certificate (tsa.pem, tsa.key)
# with the configuration of openssl's time-stamp responder (tsa.cnf).
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
umask 077

# issue NAME SUBJECT DAYS EXTENSIONS: NAME.pem and NAME.key, issued by the CA.
issue() {
    printf '%s\n' "$4" >"$1.ext"
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days "$3" \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
issue signer "/CN=Throwaway signer" 1 \
    "$(printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning')"
issue tsa "/CN=Throwaway time-stamp server" 2 \
    "$(printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping')"

# The password goes from openssl to the file and from the file to openssl:
# it is on no command line.
openssl rand -hex 16 >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem -passout file:password -out signer.p12

echo 01 >tsa.serial
cat >tsa.cnf <<CONF
[ tsa ]
default_tsa = responder
[ responder ]
serial = $dir/tsa.serial
default_policy = 1.2.3.4.1
digests = sha256
signer_digest = sha256
ess_cert_id_alg = sha256
accuracy = secs:1
CONF
