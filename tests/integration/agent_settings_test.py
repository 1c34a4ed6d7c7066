#!/usr/bin/env python3
"""The ready agent settings under integrations/ register the right commands, and they work.

For each file (Claude Code's JSON, Codex's TOML, and their editor and WSL forms) the test checks
that exactly the agent's events are registered, each once, with a command whose program path is
quoted (it contains a space) and whose arguments are the event's own; then it runs every command
line for real: the program path is replaced by the built program of the same name, the words are
split as the Windows C runtime splits a command line, and the run under Wine must send the event
with the kind and source the app expects to the stand-in endpoint.

Usage: agent_settings_test.py --wine-run tools/wine-run --bin <build>/bin
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import lumenbrook_endpoint  # noqa: E402

CLAUDE = {"SessionStart": "session_start", "UserPromptSubmit": "turn_start",
          "PostToolUse": "still_busy", "Stop": "turn_end", "StopFailure": "turn_end",
          "PostToolUseFailure": "tool_fail", "Notification": "needs_input",
          "SessionEnd": "session_end"}
CODEX = {"SessionStart": "session_start", "UserPromptSubmit": "turn_start", "Stop": "turn_end",
         "Interrupt": "turn_end", "PermissionRequest": "needs_input",
         "SessionEnd": "session_end"}

# (file, agent, program the commands must name, path prefix they must use)
FILES = [
    ("claude-code/settings.json", "claude", "lumenbrook_hook.exe", "C:\\Program Files\\Lumenbrook\\"),
    ("claude-code/settings.editor.json", "claude", "lumenbrook_hookw.exe", "C:\\Program Files\\Lumenbrook\\"),
    ("codex/config.toml", "codex", "lumenbrook_hook.exe", "C:\\Program Files\\Lumenbrook\\"),
    ("codex/config.editor.toml", "codex", "lumenbrook_hookw.exe", "C:\\Program Files\\Lumenbrook\\"),
    ("wsl/claude-code-settings.json", "claude", "lumenbrook_hook.exe", "/mnt/c/Program Files/Lumenbrook/"),
    ("wsl/codex-config.toml", "codex", "lumenbrook_hook.exe", "/mnt/c/Program Files/Lumenbrook/"),
]


def split_command_line(line):
    """Splits like the Microsoft C runtime (and CommandLineToArgvW): blanks separate words,
    double quotes group, 2n backslashes before a quote give n, 2n+1 give n and a literal quote."""
    words, word, in_quotes, i, have = [], [], False, 0, False
    while i < len(line):
        c = line[i]
        if c == "\\":
            j = i
            while j < len(line) and line[j] == "\\":
                j += 1
            n = j - i
            if j < len(line) and line[j] == '"':
                word.append("\\" * (n // 2))
                if n % 2:
                    word.append('"')
                    i = j + 1
                else:
                    i = j
            else:
                word.append("\\" * n)
                i = j
            have = True
            continue
        if c == '"':
            in_quotes = not in_quotes
            have = True
        elif c in " \t" and not in_quotes:
            if have:
                words.append("".join(word))
            word, have = [], False
        else:
            word.append(c)
            have = True
        i += 1
    if have:
        words.append("".join(word))
    return words


def commands(path, agent):
    """{event: [command strings]} as the agent would read them from the file."""
    if path.endswith(".json"):
        doc = json.load(open(path, encoding="utf-8"))
    else:
        doc = tomllib.load(open(path, "rb"))
    out = {}
    for event, groups in doc["hooks"].items():
        for group in groups:
            for h in group["hooks"]:
                if h.get("type") != "command":
                    raise AssertionError("%s: %s hook of type %r" % (path, event, h.get("type")))
                out.setdefault(event, []).append((h["command"], group.get("matcher")))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--bin", required=True)
    args = ap.parse_args()
    failures, runs = [], []
    for rel, agent, program, prefix in FILES:
        table = CLAUDE if agent == "claude" else CODEX
        source = "claude_code" if agent == "claude" else "codex"
        found = commands(os.path.join(ROOT, "integrations", rel), agent)
        if set(found) != set(table):
            failures.append("%s registers %s, not %s" % (rel, sorted(found), sorted(table)))
        for event, entries in sorted(found.items()):
            if len(entries) != 1:
                failures.append("%s: %s registered %d times" % (rel, event, len(entries)))
            for command, matcher in entries:
                if event in ("PostToolUse", "PostToolUseFailure") and matcher not in (None, "", "*"):
                    failures.append("%s: %s matcher %r leaves tools out" % (rel, event, matcher))
                if not command.startswith('"' + prefix + program + '" '):
                    failures.append("%s: %s command %r does not start with the quoted path"
                                    % (rel, event, command))
                words = split_command_line(command)
                want = (["codex"] if agent == "codex" else []) + [event]
                if words[0] != prefix + program or words[1:] != want:
                    failures.append("%s: %s splits into %r" % (rel, event, words))
                    continue
                runs.append((rel, event, program, words[1:], table.get(event), source))

    with tempfile.TemporaryDirectory(prefix="lb-settings-") as tmp, \
            lumenbrook_endpoint.EventServer(port=0) as server:
        env = dict(os.environ,
                   LUMENBROOK_HOME="Z:" + os.path.join(tmp, "home").replace("/", "\\"),
                   LUMENBROOK_EVENT_URL="http://127.0.0.1:%d/event" % server.port)
        subprocess.run([args.wine_run, os.path.join(args.bin, "lumenbrook_hook.exe")],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env, timeout=300)  # starts Wine's services

        def run(index):
            rel, event, program, argv, kind, source = runs[index]
            sid = "settings-%d" % index
            payload = json.dumps({"session_id": sid, "hook_event_name": event}).encode()
            with tempfile.TemporaryFile() as out:
                p = subprocess.run([args.wine_run, os.path.join(args.bin, program)] + argv,
                                   input=payload, stdout=out, stderr=out, env=env, timeout=120)
                out.seek(0)
                return p.returncode, out.read()

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(run, range(len(runs))))
        time.sleep(0.2)
        got = {}
        for e in server.events:
            got.setdefault(e.session_hash, []).append(e)
        salt = open(os.path.join(tmp, "home", "salt"), "rb").read()

    import hashlib
    for index, ((rel, event, program, argv, kind, source), (rc, output)) in enumerate(zip(runs, results)):
        h = hashlib.sha256(salt + ("settings-%d" % index).encode()).digest()[:8].hex()
        events = got.get(h, [])
        if rc != 0 or output:
            failures.append("%s %s: exit %d, output %r" % (rel, event, rc, output[:200]))
        if [(e.kind, e.source) for e in events] != [(kind, source)]:
            failures.append("%s %s: the endpoint got %r, not %r"
                            % (rel, event, [(e.kind, e.source) for e in events], (kind, source)))
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    print("%d registered commands checked and run" % len(runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
