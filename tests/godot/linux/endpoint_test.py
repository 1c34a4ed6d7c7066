#!/usr/bin/env python3
"""The release's example endpoint (addons/lumenbrook_windows/examples/event_endpoint.gd) in the
real Godot for Linux, as the autoload LumenbrookEvents of a copy of the demo project:

- its event_port_of passes the hook's table of URL cases (tests/hook/event_url_cases.txt), and
  with a value that switches the hook's sending off it listens nowhere and says so;
- the real hook (lumenbrook_hook.exe under Wine; the Godot root shares the loopback) posts
  every event of both agents to it, and each arrives as an agent_event signal with the session
  hash that the data home's salt gives (SHA-256 of the salt and the session id, 8 bytes);
- bad requests, sent here over raw sockets, get what its comments say: a malformed request 400,
  an event of an unknown kind or source 204 and no signal; a request that never completes, or
  grows past its limit, is dropped without an answer, and the hook's events still arrive.

    endpoint_test.py --wine-run tools/wine-run --bin build/win64/bin   (exit 77: no Godot root)
"""

import concurrent.futures
import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import godot_release as gr  # noqa: E402
sys.path.insert(0, os.path.join(gr.SOURCE, "tests", "integration"))
from agent_commands import run_program, run_started, windows_path  # noqa: E402

ENDPOINT = 'LumenbrookEvents="*res://addons/lumenbrook_windows/examples/event_endpoint.gd"'
CASES = os.path.join(gr.SOURCE, "tests", "hook", "event_url_cases.txt")



def event_project(release, name):
    return release.project(name, {
        "lumenbrook_test/endpoint_watch.gd": gr.read(os.path.join(HERE, "endpoint_watch.gd")),
        "lumenbrook_test/endpoint_watch.tscn":
            gr.scene_for("res://lumenbrook_test/endpoint_watch.gd"),
    }, autoloads=[ENDPOINT])


def request(body, path="/event", method="POST", headers=None):
    data = body.encode() if isinstance(body, str) else body
    head = ["%s %s HTTP/1.1" % (method, path), "Host: 127.0.0.1",
            "Content-Type: application/json"]
    head += headers if headers is not None else ["Content-Length: %d" % len(data)]
    head += ["Connection: close"]
    return ("\r\n".join(head) + "\r\n\r\n").encode() + data


def event_body(kind="turn_start", source="claude_code", session_hash="0123456789abcdef",
               ts=1766272800):
    return json.dumps({"kind": kind, "source": source, "session_hash": session_hash, "ts": ts})


def exchange(port, data, wait=10.0):
    """Sends `data`, keeps the connection open and reads until the endpoint closes it: (its
    answer, seconds until it closed)."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
        s.sendall(data)
        start = time.monotonic()
        got = b""
        while True:
            try:
                chunk = s.recv(4096)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            got += chunk
        return got, time.monotonic() - start


class EventPorts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.release = gr.Release(ARGS.bin, "ports")
        cls.addClassCleanup(cls.release.close)

    def test_the_hooks_url_cases(self):
        project = self.release.project("ports", {
            "lumenbrook_test/event_url_cases.txt": gr.read(CASES),
            "lumenbrook_test/event_port_test.gd": gr.read(os.path.join(HERE, "event_port_test.gd")),
        })
        rc, output = self.release.godot(project, ["--headless", "-s",
                                                  "res://lumenbrook_test/event_port_test.gd"])
        gr.assert_checks(self, rc, output, "event_port_test.gd")

    def test_delivery_off_listens_nowhere(self):
        """Seven digits switch the hook's sending off: the endpoint says so and does not listen
        on the port that the six digits after the leading zero would give."""
        project = event_project(self.release, "off")
        port = gr.free_port()
        url = "http://127.0.0.1:0%06d/event" % port
        godot, out = self.release.start(project, ["--headless",
                                                  "res://lumenbrook_test/endpoint_watch.tscn"],
                                        env={"LUMENBROOK_EVENT_URL": url})
        try:
            deadline = time.monotonic() + 60
            while "LBREADY" not in gr.output_of(out) and godot.poll() is None \
                    and time.monotonic() < deadline:
                time.sleep(0.1)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
        finally:
            open(os.path.join(project, "lumenbrook_test", "stop"), "w").close()
            godot.wait(30)
            output = gr.output_of(out)
            out.close()
        self.assertIn("LBREADY", output)
        self.assertEqual([m.splitlines()[0] for m in gr.problems_of_ours(output)],
                         ['WARNING: Lumenbrook: LUMENBROOK_EVENT_URL "%s" switches the hook\'s '
                          'events off' % url], "Godot's messages of ours")


class Endpoint(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.release = gr.Release(ARGS.bin, "endpoint")
        cls.addClassCleanup(cls.release.close)
        cls.project = event_project(cls.release, "endpoint")
        cls.import_status, cls.import_output = cls.release.editor_import(cls.project)
        cls.port = gr.free_port()
        # Six digits with a leading zero: the hook and the endpoint read the same port from it.
        cls.url = "http://127.0.0.1:%06d/event" % cls.port
        cls.godot, cls.out = cls.release.start(
            cls.project, ["--headless",
                          "res://lumenbrook_test/endpoint_watch.tscn"],
            env={"LUMENBROOK_EVENT_URL": cls.url})
        cls.addClassCleanup(cls.stop)
        deadline = time.monotonic() + 60
        while "LBREADY" not in gr.output_of(cls.out) and cls.godot.poll() is None \
                and time.monotonic() < deadline:
            time.sleep(0.1)

    @classmethod
    def stop(cls):
        open(os.path.join(cls.project, "lumenbrook_test", "stop"), "w").close()
        try:
            cls.godot.wait(30)
        except subprocess.TimeoutExpired:
            cls.godot.kill()
            cls.godot.wait()
        cls.out.close()

    def events(self):
        return [json.loads(line[len("LBEVENT "):])
                for line in gr.output_of(self.out).splitlines() if line.startswith("LBEVENT ")]

    def events_of(self, session_hash, want=1):
        """The signals for one session hash. The endpoint emits before it answers, so what an
        answered request gives is there already; up to `want` of them are waited for a little
        (Godot's output reaches the file in its own time)."""
        deadline = time.monotonic() + 5
        while True:
            mine = [e for e in self.events() if e["session_hash"] == session_hash]
            if len(mine) >= want or time.monotonic() > deadline:
                return mine
            time.sleep(0.05)

    def test_0_listening(self):
        output = gr.output_of(self.out)
        self.assertIn("LBREADY", output, "Godot did not start:\n" + output[-3000:])
        self.assertIsNone(self.godot.poll(), "Godot ended:\n" + output[-3000:])
        with self.subTest(run="the editor's import"):
            self.assertEqual(gr.problems_of_ours(self.import_output), [])
            self.assertEqual(self.import_status, 0, "exit status")

    def test_hook_events(self):
        with open(os.path.join(gr.SOURCE, "integrations", "events.json"), encoding="utf-8") as f:
            agents = json.load(f)["agents"]
        runs = [(source, event, row["kind"]) for source in sorted(agents)
                for event, row in agents[source].items()]
        hook = os.path.join(ARGS.bin, "lumenbrook_hook.exe")
        with tempfile.TemporaryDirectory(prefix="lb-godot-home-") as home:
            env = dict(os.environ, LUMENBROOK_HOME=windows_path(home),
                       LUMENBROOK_EVENT_URL=self.url)

            def run(i):
                source, event, _ = runs[i]
                args = ["codex", event] if source == "codex" else [event]
                payload = json.dumps({"session_id": "godot-%d" % i,
                                      "hook_event_name": event}).encode()
                return run_started(lambda: run_program([ARGS.wine_run, hook] + args, payload,
                                                       env), "%s %s" % (source, event))

            # The first run makes the salt; the others find it.
            first = time.time()
            results = [run(0)]
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                results += list(pool.map(run, range(1, len(runs))))
            last = time.time()
            with open(os.path.join(home, "salt"), "rb") as f:
                salt = f.read()
        for i, ((source, event, kind), (rc, output)) in enumerate(zip(runs, results)):
            with self.subTest(source=source, event=event):
                self.assertEqual((rc, output[:200]), (0, b""), "the hook's exit status and output")
                digest = hashlib.sha256(salt + ("godot-%d" % i).encode()).digest()[:8].hex()
                mine = self.events_of(digest)
                self.assertEqual([(e["kind"], e["source"]) for e in mine], [(kind, source)])
                for e in mine:
                    self.assertTrue(int(first) - 1 <= e["ts"] <= last + 1, "ts %d" % e["ts"])

    def test_requests(self):
        """A table of requests: what each is answered, and whether it gives a signal (each row
        has a session hash of its own)."""
        ok, bad = b"HTTP/1.1 204 No Content\r\n", b"HTTP/1.1 400 Bad Request\r\n"

        def event(n, **kw):
            return event_body(session_hash="a0000000000000%02d" % n, **kw)

        rows = [
            # (what, request, answer, session hash n, signal)
            ("an event", request(event(1)), ok, 1, True),
            ("content-length in lower case",
             request(event(2), headers=["content-length: %d" % len(event(2))]), ok, 2, True),
            ("an unknown kind", request(event(3, kind="nap")), ok, 3, False),
            ("an unknown source", request(event(4, source="gemini")), ok, 4, False),
            ("GET", request(event(5), method="GET"), bad, 5, False),
            ("another path", request(event(6), path="/events"), bad, 6, False),
            ("not JSON", request("{kind: turn_start}"), bad, None, False),
            ("a JSON array", request("[1, 2]"), bad, None, False),
            ("no ts", request(json.dumps({"kind": "turn_start", "source": "codex",
                                          "session_hash": "a000000000000007"})), bad, 7, False),
            ("ts a string", request(event(8, ts="1766272800")), bad, 8, False),
            ("session_hash a number", request(json.dumps({
                "kind": "turn_start", "source": "codex", "session_hash": 9, "ts": 1})), bad, None,
             False),
            ("kind null", request(json.dumps({"kind": None, "source": "codex",
                                              "session_hash": "a000000000000010", "ts": 1})),
             bad, 10, False),
        ]
        for what, data, answer, n, signal in rows:
            with self.subTest(request=what):
                got, _ = exchange(self.port, data)
                self.assertTrue(got.startswith(answer), "answered %r" % got[:80])
                if n is not None:
                    self.assertEqual(len(self.events_of("a0000000000000%02d" % n,
                                                        1 if signal else 0)),
                                     1 if signal else 0, "signals")
        with self.subTest(request="the body sent after the head, as a slow sender's is"):
            body = event(11)
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                s.sendall(request(body)[:-len(body) + 5])
                time.sleep(0.3)
                s.sendall(body[5:].encode())
                got = s.recv(4096)
            self.assertTrue(got.startswith(ok), "answered %r" % got[:80])
            self.assertEqual(len(self.events_of("a000000000000011")), 1, "signals")

    def test_dropped(self):
        """Requests that never complete are dropped without an answer; meanwhile the hook's
        events still arrive."""
        rows = [
            ("a head that never ends", b"POST /event HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
            ("a body shorter than its length",
             request('{"kind":"turn_start"', headers=["Content-Length: 90"])),
            ("no Content-Length", request(event_body(), headers=[])),
            ("more than 4096 bytes", request("x" * 5000, headers=["Content-Length: 9000"])),
        ]
        with concurrent.futures.ThreadPoolExecutor(len(rows) + 1) as pool:
            held = [pool.submit(exchange, self.port, data, 15.0) for _, data in rows]
            time.sleep(0.3)
            hook = os.path.join(ARGS.bin, "lumenbrook_hook.exe")
            with tempfile.TemporaryDirectory(prefix="lb-godot-home-") as home:
                rc, output = run_started(lambda: run_program(
                    [ARGS.wine_run, hook, "codex", "Stop"], b'{"session_id":"godot-held"}',
                    dict(os.environ, LUMENBROOK_HOME=windows_path(home),
                         LUMENBROOK_EVENT_URL=self.url)), "codex Stop")
                with open(os.path.join(home, "salt"), "rb") as f:
                    salt = f.read()
            digest = hashlib.sha256(salt + b"godot-held").digest()[:8].hex()
            with self.subTest(run="the hook, while connections are held"):
                self.assertEqual((rc, output[:200]), (0, b""))
                self.assertEqual([(e["kind"], e["source"]) for e in self.events_of(digest)],
                                 [("turn_end", "codex")])
            for (what, _), future in zip(rows, held):
                with self.subTest(request=what):
                    got, _ = future.result()
                    self.assertEqual(got, b"", "no answer: dropped")

    def test_z_no_messages_of_ours(self):
        self.assertEqual(gr.problems_of_ours(gr.output_of(self.out)), [])


if __name__ == "__main__":
    ARGS, argv = gr.command_line(wine=True)
    unittest.main(argv=argv)
