"""HTTP stub for the web tests: listens on 127.0.0.1 (a free port, written to
PORT_FILE), records every request as one tab-separated line in LOG_FILE
(method, path, content type, user agent, body in hex) and answers by the
first path segment: "fail500" and "fail404" with those statuses, "drop" by
closing the connection without a reply, "slow" after 30 seconds, "endless"
with a body that never ends, anything else with 200. It ends by itself after LIFE seconds. Given a certificate and
its key it speaks HTTPS.

Usage: stub_server.py PORT_FILE LOG_FILE LIFE [CERT_FILE KEY_FILE]"""
import http.server
import os
import socket
import ssl
import sys
import threading
import time

port_file, log_file, life = sys.argv[1], sys.argv[2], float(sys.argv[3])
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        fields = [self.command, self.path, self.headers.get("Content-Type", ""),
                  self.headers.get("User-Agent", ""), body.hex()]
        with lock, open(log_file, "a") as f:
            f.write("\t".join(fields) + "\n")
        mode = self.path.split("/")[1] if self.path.startswith("/") else ""
        if mode == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if mode == "slow":
            time.sleep(30)
        if mode == "endless":
            self.send_endless()
            return
        status = {"fail500": 500, "fail404": 404}.get(mode, 200)
        reply = b"reply to " + self.path.encode()
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)
        except OSError:
            # The client gave up first (the time-out tests).
            self.close_connection = True

    def send_endless(self):
        # No length: the body ends only with the connection.
        self.close_connection = True
        chunk = b"x" * 65536
        try:
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass

    do_GET = handle_any
    do_POST = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Thread(target=server.serve_forever, daemon=True).start()
time.sleep(life)
