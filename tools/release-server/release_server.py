#!/usr/bin/env python3
"""Loopback HTTPS release server for the tests.

Serves the files under --site by their URL path (the query is ignored). <site>/routes.json, read
on every request, scripts single paths:
  {"/path": {"status": 403,            answer this status instead of the file
             "fail_first": 1,          answer the first N requests with fail_status (default 404)
             "fail_status": 404,
             "file": "other/path",     serve this file of the site instead
             "redirect": "/elsewhere", answer 302 to this location
             "pace_ms": 40,            send the body in 16 pieces, pausing between them
             "stream_bytes": 5000000,  send this many zero bytes instead of a file, in 64 KiB pieces
             "no_length": true}}       send no Content-Length: the body ends when the connection closes
Every request is appended to <site>/requests.log as one JSON line. Binds 127.0.0.1 only and
writes the chosen port to --port-file once it listens.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the request log is the record
        pass

    def do_GET(self):
        srv = self.server
        path = self.path.split("?", 1)[0]
        with srv.lock:
            with open(os.path.join(srv.site, "requests.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps({
                    "path": self.path,
                    "authorization": self.headers.get("Authorization", ""),
                    "user_agent": self.headers.get("User-Agent", ""),
                    "accept": self.headers.get("Accept", ""),
                }) + "\n")
            routes = {}
            routes_file = os.path.join(srv.site, "routes.json")
            if os.path.exists(routes_file):
                with open(routes_file, encoding="utf-8") as f:
                    routes = json.load(f)
            srv.counts[path] = srv.counts.get(path, 0) + 1
            count = srv.counts[path]
        route = routes.get(path, {})

        if count <= route.get("fail_first", 0):
            return self.answer(route.get("fail_status", 404), b"scripted failure\n")
        if "status" in route:
            return self.answer(route["status"], b"scripted status\n")
        if "redirect" in route:
            self.send_response(302)
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "stream_bytes" in route:
            return self.stream(route["stream_bytes"], route.get("no_length", False))
        rel = route.get("file", path).lstrip("/")
        full = os.path.realpath(os.path.join(srv.site, rel))
        if not full.startswith(os.path.realpath(srv.site) + os.sep) or not os.path.isfile(full):
            return self.answer(404, b"not found\n")
        with open(full, "rb") as f:
            body = f.read()
        self.answer(200, body, route.get("pace_ms", 0), route.get("no_length", False))

    def headers_for(self, status, length, no_length):
        self.send_response(status)
        if no_length:
            # Without a length the body ends only at the close, so nothing tells the client its size.
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def answer(self, status, body, pace_ms=0, no_length=False):
        self.headers_for(status, len(body), no_length)
        if not pace_ms:
            self.wfile.write(body)
            return
        step = max(1, len(body) // 16)
        for i in range(0, len(body), step):
            self.wfile.write(body[i:i + step])
            self.wfile.flush()
            time.sleep(pace_ms / 1000.0)

    def stream(self, total, no_length):
        self.headers_for(200, total, no_length)
        piece = bytes(64 << 10)
        sent = 0
        try:
            while sent < total:
                n = min(len(piece), total - sent)
                self.wfile.write(piece[:n])
                sent += n
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True  # the client hung up, as it should on a body this long

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # a client that hangs up mid-answer is what some tests ask for


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port-file", required=True)
    args = ap.parse_args()

    srv = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    srv.site = args.site
    srv.lock = threading.Lock()
    srv.counts = {}
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)

    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(srv.server_address[1]))
    os.replace(tmp, args.port_file)
    srv.serve_forever()


if __name__ == "__main__":
    main()
