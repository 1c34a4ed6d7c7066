#!/usr/bin/env python3
"""Stand-in for the Lumenbrook app's event endpoint.

Listens on 127.0.0.1 (the hook's default port unless another is given) for the hook program's
"POST /event" requests, prints each event as one line

    <receive time UTC>  <kind>  <source>  <session hash>

(an event with a kind, source, session hash or time stamp of a form the hook never sends is
marked "!" and says which; a request
that is not an event at all is marked "?"), answers "204 No Content" and closes the connection at once, so that the hook's run ends
early. Every connection is served on a thread of its own. Standard library only.

Run by hand:   python3 tools/lumenbrook_endpoint.py [--port N] [--status 204] [--raw]
Used by tests: from lumenbrook_endpoint import EventServer
"""

import argparse
import datetime
import json
import os
import re
import socket
import socketserver
import sys
import threading
import time

MAX_HEADER_BYTES = 8192  # the hook's request is about 230 bytes; anything far beyond is not ours
MAX_BODY_BYTES = 65536
READ_TIMEOUT_S = 2.0  # a client that stops sending mid-request is dropped after this

# What the hook sends, from its event table (integrations/events.json, beside this folder in the
# repository and in the release); anything else is marked in the printed line.
EVENTS_JSON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integrations",
                           "events.json")
with open(EVENTS_JSON, encoding="utf-8") as _f:
    _EVENTS = json.load(_f)
KINDS = frozenset(_EVENTS["kinds"])
SOURCES = frozenset(_EVENTS["sources"])
DEFAULT_PORT = _EVENTS["default_port"]  # the hook's port when LUMENBROOK_EVENT_URL is unset
HASH_FORM = re.compile(r"[0-9a-f]{16}")

STATUS_TEXT = {200: "OK", 202: "Accepted", 204: "No Content", 400: "Bad Request",
               404: "Not Found", 500: "Internal Server Error"}


class Event:
    """One request received on /event, whatever its body held."""

    __slots__ = ("received", "kind", "source", "session_hash", "ts", "body", "raw", "error")

    def __init__(self, received, raw, body, error=None):
        self.received = received  # time.time() when the whole request had arrived
        self.raw = raw  # the request bytes exactly as received
        self.body = body  # the body bytes
        self.error = error  # None, or why the request was not a well-formed event
        self.kind = self.source = self.session_hash = None
        self.ts = None
        if error is None:
            try:
                obj = json.loads(body.decode("utf-8"))
                self.kind = obj["kind"]
                self.source = obj["source"]
                self.session_hash = obj["session_hash"]
                self.ts = obj["ts"]
            except (ValueError, KeyError, TypeError, UnicodeDecodeError) as exc:
                self.error = "body is not an event: %s" % exc

    def unknown(self):
        """What in a well-formed event the hook never sends: "" when nothing."""
        parts = []
        if self.kind not in KINDS:
            parts.append("unknown kind")
        if self.source not in SOURCES:
            parts.append("unknown source")
        if not (isinstance(self.session_hash, str) and HASH_FORM.fullmatch(self.session_hash)):
            parts.append("odd session_hash")
        if not (type(self.ts) is int and self.ts >= 0):
            parts.append("odd ts")
        return ", ".join(parts)

    def line(self):
        """The one-line form the tool prints."""
        when = datetime.datetime.fromtimestamp(self.received, datetime.timezone.utc)
        stamp = when.strftime("%H:%M:%S.") + "%03dZ" % (when.microsecond // 1000)
        if self.error:
            return "%s  ?  %s" % (stamp, self.error)
        unknown = self.unknown()
        if unknown:
            # repr: an odd value (a number, a text with line breaks) stays on one line.
            return "%s  !  %s: %r %r %r %r" % (stamp, unknown, self.kind, self.source,
                                               self.session_hash, self.ts)
        return "%s  %-13s  %-11s  %s" % (stamp, self.kind, self.source, self.session_hash)


def _read_request(sock):
    """Reads one HTTP/1.1 request. Returns (raw bytes, body, error or None)."""
    sock.settimeout(READ_TIMEOUT_S)
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEADER_BYTES:
            return data, b"", "header too long"
        try:
            piece = sock.recv(4096)
        except OSError:
            return data, b"", "connection broke in the header"
        if not piece:
            return data, b"", "connection closed in the header" if data else "empty connection"
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    parts = lines[0].split(b" ")
    if len(parts) != 3 or parts[2] != b"HTTP/1.1":
        return data, b"", "not an HTTP/1.1 request line: %r" % lines[0]
    if parts[0] != b"POST" or parts[1] != b"/event":
        return data, b"", "not POST /event: %r" % lines[0]
    length = None
    for line in lines[1:]:
        name, sep, value = line.partition(b":")
        if not sep:
            return data, b"", "malformed header line %r" % line
        if name.strip().lower() == b"content-length":
            try:
                length = int(value.strip())
            except ValueError:
                return data, b"", "bad Content-Length"
    if length is None or length < 0 or length > MAX_BODY_BYTES:
        return data, b"", "missing or bad Content-Length"
    while len(body) < length:
        try:
            piece = sock.recv(4096)
        except OSError:
            return data, body, "connection broke in the body"
        if not piece:
            return data, body, "body cut short (%d of %d bytes)" % (len(body), length)
        data += piece
        body += piece
    if len(body) > length:
        return data, body, "bytes after the body"
    return data, body, None


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        server = self.server
        raw, body, error = _read_request(self.request)
        if error == "empty connection":
            return  # a port probe, not a request
        event = Event(time.time(), raw, body, error)
        server.owner._record(event)
        status = server.owner.status if event.error is None else 400
        answer = "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % (
            status, STATUS_TEXT.get(status, "Status"))
        try:
            self.request.sendall(answer.encode("ascii"))
        except OSError:
            pass  # the hook may be gone already: its deadline ended the run

    def finish(self):
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class _TCPServer(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True
    # Many hook runs may connect at the same moment; a short accept queue would drop their
    # SYNs, and the retransmission comes long after the hook's deadline.
    request_queue_size = 256


class EventServer:
    """The endpoint as an object: start(), events, stop(). Thread-safe."""

    def __init__(self, port=DEFAULT_PORT, host="127.0.0.1", status=204, on_event=None):
        self.status = status
        self.on_event = on_event
        self._lock = threading.Lock()
        self._events = []
        self._server = _TCPServer((host, port), _Handler, bind_and_activate=True)
        self._server.owner = self
        self._thread = None
        self.port = self._server.server_address[1]

    def _record(self, event):
        with self._lock:
            self._events.append(event)
        if self.on_event is not None:
            self.on_event(event)

    @property
    def events(self):
        with self._lock:
            return list(self._events)

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Stops accepting and closes the listening socket: later connections are refused."""
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join()
            self._thread = None
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", default=str(DEFAULT_PORT),
                        help="port on 127.0.0.1 (default %d; 0 picks a free one)" % DEFAULT_PORT)
    parser.add_argument("--status", type=int, default=204, help="status of the answer (204)")
    parser.add_argument("--raw", action="store_true",
                        help="also print each request's bytes as received")
    parser.add_argument("--count", type=int, default=0,
                        help="exit after this many requests (default: run until Ctrl-C)")
    args = parser.parse_args(argv)
    port = int(args.port) if args.port.isascii() and args.port.isdigit() else -1
    if not 0 <= port <= 65535:
        print("lumenbrook_endpoint: --port %s: give a port from 1 to 65535 (0 picks a free one)"
              % args.port, file=sys.stderr)
        return 2

    done = threading.Event()
    seen = [0]
    print_lock = threading.Lock()

    def show(event):
        with print_lock:
            print(event.line(), flush=True)
            if args.raw:
                print(repr(event.raw), flush=True)
            seen[0] += 1
            if args.count and seen[0] >= args.count:
                done.set()

    try:
        server = EventServer(port, status=args.status, on_event=show)
    except OSError as exc:
        print("lumenbrook_endpoint: cannot listen on 127.0.0.1:%d: %s" % (port, exc),
              file=sys.stderr)
        return 1
    server.start()
    print("lumenbrook_endpoint: listening on http://127.0.0.1:%d/event" % server.port,
          file=sys.stderr, flush=True)
    try:
        while not done.wait(0.2):
            pass
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
