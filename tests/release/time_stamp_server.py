#!/usr/bin/env python3
"""Usage: time_stamp_server.py PKI PORT_FILE

An RFC 3161 time-stamp server on the loopback address, for a signing that
cannot reach a real one: each request is answered by openssl's time-stamp
responder with the throwaway time-stamping certificate of PKI (made by
make_certificates.sh). It writes the port it listens on to PORT_FILE,
answers one request and ends; it ends as well after 15 minutes without one
(the test's own limit: the request comes only once the release is built).
"""
import http.server
import os
import subprocess
import sys
import tempfile

pki, port_file = sys.argv[1:3]


def reply_to(query):
    """The DER time-stamp response that openssl gives to the DER query."""
    with tempfile.TemporaryDirectory() as work:
        query_path = os.path.join(work, "query.tsq")
        reply_path = os.path.join(work, "reply.tsr")
        with open(query_path, "wb") as file:
            file.write(query)
        subprocess.run(
            ["openssl", "ts", "-reply", "-config", os.path.join(pki, "tsa.cnf"),
             "-queryfile", query_path, "-signer", os.path.join(pki, "tsa.pem"),
             "-inkey", os.path.join(pki, "tsa.key"), "-out", reply_path],
            check=True, capture_output=True)
        with open(reply_path, "rb") as file:
            return file.read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        reply = reply_to(self.rfile.read(int(self.headers["Content-Length"])))
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 900
with open(port_file + ".part", "w") as file:
    file.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.handle_request()
