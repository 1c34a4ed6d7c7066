#!/usr/bin/env python3
"""lumenbrook_setup.exe under Wine, against temporary user profiles.

Each row of the table is a starting Claude Code settings.json and Codex hooks.json (none, an
empty object, other hooks on the same events, an older Lumenbrook entry with a quoted path, a
byte-order mark, malformed, read-only, a symbolic link, a blocked temporary file). For each
row: install (the resulting file compared parsed, and byte for byte where its text is known),
install again (nothing changes), status, every written command run the way its agent runs it
with a hook JSON on stdin (Claude Code's exec form: the program started directly with its
arguments; Codex: through Wine's cmd /c) with the event arriving at a real listener, then
uninstall (the original content back, without a byte-order mark). Files that must not be
touched are compared byte for byte after every step. Further: the agents' own folder variables,
--dir, --agent (also given twice), --shell-form, a registered program gone missing, uninstall
twice, --remove-data, an upgrade while the old program runs, and wrong command lines; the
positions of the user's hooks by Codex's trust keys through install and uninstall; the download
mark; uninstall finding the programs through the registered commands. Through the test-only
lumenbrook_setup_seamed.exe: an agent writing the file between our read and our write, and
failed flushes, replaces and deletion marks. User names with blanks and letters above ASCII,
with and without short names (Wine makes a short name for every file, so the seamed build's
variable makes the tool see none), where a blank without a short name puts the programs into
C:\Lumenbrook-<name> of the Wine prefix; --dir that is not absolute; the ACL the tool sets on
folders outside the profile (Wine keeps none: it makes one up from the Unix mode bits, so the
shipped program refuses there whatever the environment holds, and the rows that install outside
the profile run the seamed build, whose variable says to report what was read instead); and
Claude Code's form from what a stand-in `claude` on PATH says its version is.

The rows and cases run four at a time in worker threads (each with a profile of its own), and
each records its checks; the unittest cases then assert them in the main thread, a subTest per
check named by its row (the starting files, the user names, the Claude Code versions) or its
case (the function's name) and its line. A row or case that raised is an error of its subTest.

Usage: setup_test.py --wine-run tools/wine-run --bin <build>/bin [--only ROW] [--case FUNCTION]
                     [unittest arguments]
--only ROW runs only the starting-file row ROW; --case FUNCTION only the named run_*_case(s)
function (all its rows). They choose what runs; unittest's -k only chooses what is reported.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, HERE)
import lumenbrook_endpoint  # noqa: E402
from agent_commands import (CAPPED, CLAUDE, CODEX, codex_trust_toml,  # noqa: E402
                            powershell_plain, run_cmd_c, run_exec, run_program, run_started,
                            wine_test_args, windows_path)

ARGS = None  # --wine-run, --bin, --only and --case, read before unittest sees the command line
_job = threading.local()  # .checks: the checks of the row or case this worker thread runs


def check(ok, what):
    """One check of the running row or case, kept with its message and its line for the main
    thread to assert (unittest's assertions are not made from worker threads)."""
    _job.checks.append((bool(ok), what, sys._getframe(1).f_lineno))
    return ok


def run_job(case, *row):
    """case(*row) in a worker thread: (its checks, the exception that ended it or None)."""
    _job.checks = []
    try:
        case(*row)
        return _job.checks, None
    except Exception as e:  # reported as the error of its subTest
        return _job.checks, e


def rendered(doc):
    """The text lumenbrook_setup writes: two-space indentation and a final newline."""
    return json.dumps(doc, indent=2, ensure_ascii=False) + "\n"


READY = "C:/Users/you/AppData/Local/Lumenbrook"  # the folder the ready files name
READY_CODEX_PROGRAM = READY.replace("/", "\\") + "\\lumenbrook_hook.exe"  # as Codex's file names it


def ready_doc(rel, old_program, new_program):
    """The ready file of integrations/ (made by the same rules) with another program path."""
    with open(os.path.join(ROOT, "integrations", rel), encoding="utf-8") as f:
        text = f.read()
    return json.loads(text.replace(json.dumps(old_program)[1:-1], json.dumps(new_program)[1:-1]))


def merged(start, ours):
    """What install makes of `start` when it holds no Lumenbrook handler: each event's group
    appended to the event's list, new events appended to "hooks"."""
    doc = json.loads(json.dumps(start))
    hooks = doc.setdefault("hooks", {})
    for event, groups in ours["hooks"].items():
        hooks.setdefault(event, []).extend(groups)
    return doc


BOM = "\ufeff".encode()
USER_HOOK = {"hooks": [{"type": "command", "command": "notify-send 'turn over'", "timeout": 7}]}
OLD_CLAUDE = {"hooks": [{"type": "command", "timeout": 10,
                         "command": '"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe" Stop'}]}
OLD_CODEX = {"hooks": [{"type": "command", "timeout": 10,
                        "command": '"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe" codex Stop'}]}
OLD_CODEX_TOML = """model = "o3"

[[hooks.Stop]]
[[hooks.Stop.hooks]]
type = "command"
command = '"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe" codex Stop'
timeout = 10
"""
OTHERS = {"model": "opus", "permissions": {"allow": ["Bash(git *)"]},
          "hooks": {"Stop": [USER_HOOK], "PreToolUse": [{"matcher": "Bash", **USER_HOOK}]},
          "env": {"NAME": "Jos\u00e9"}}


def case_rows():
    """(name, starting text or None, how to lay it out, what install must do).
    expect: "fresh" - the ready document; "merged" - merged(start); "replaced" - the older
    entry replaced in place; "refused" - the file untouched, status 1, the reason on stderr."""
    return [
        ("none", None, "file", "fresh"),
        ("empty_object", "{}", "file", "fresh"),
        ("blank", "\n", "file", "fresh"),
        ("other_hooks", rendered(OTHERS), "file", "merged"),
        ("older_entry", None, "file", "replaced"),
        ("byte_order_mark", "\ufeff" + rendered(OTHERS), "file", "merged"),
        ("malformed", '{\n  "hooks": {\n    "Stop": [,]\n  }\n}\n', "file", "refused:3:14"),
        ("not_an_object_hooks", '{"hooks": []}\n', "file", "refused"),
        ("duplicate_key", '{"a": 1, "a": 2}\n', "file", "refused"),
        ("read_only", rendered(OTHERS), "read_only", "refused"),
        ("temp_blocked", rendered(OTHERS), "temp_blocked", "refused"),
        ("symlink", rendered(OTHERS), "symlink", "merged"),
    ]


class Profile:
    """A temporary user: USERPROFILE, LOCALAPPDATA and a folder like the release's hook/ folder
    holding lumenbrook_setup.exe beside both hook programs."""

    def __init__(self, tmp, name, bin_dir, user="Ada Lovelace", seamed=False):
        self.root = os.path.join(tmp, name)
        self.home = os.path.join(self.root, "Users", user)
        self.local = os.path.join(self.home, "AppData", "Local")
        self.dist = os.path.join(self.root, "dist")
        os.makedirs(self.local)
        os.makedirs(self.dist)
        for exe in ("lumenbrook_hook.exe", "lumenbrook_hookw.exe"):
            shutil.copy(os.path.join(bin_dir, exe), self.dist)
        # the test-only build with the seams of setup/win/test_seams.h, in the shipped one's place
        setup_exe = "lumenbrook_setup_seamed.exe" if seamed else "lumenbrook_setup.exe"
        shutil.copy(os.path.join(bin_dir, setup_exe), os.path.join(self.dist, "lumenbrook_setup.exe"))
        self.claude = os.path.join(self.home, ".claude", "settings.json")
        self.codex = os.path.join(self.home, ".codex", "hooks.json")
        self.folder = os.path.join(self.local, "Lumenbrook")

    def mark_installed(self):
        """The marker install leaves in the programs' folder, made beforehand."""
        os.makedirs(self.folder, exist_ok=True)
        open(os.path.join(self.folder, "installed-by-lumenbrook_setup.txt"), "w").close()

    def env_args(self, extra=()):
        return (["USERPROFILE=" + windows_path(self.home), "LOCALAPPDATA=" + windows_path(self.local),
                 "-CLAUDE_CONFIG_DIR", "-CODEX_HOME", "-LUMENBROOK_HOME",
                 # Wine keeps no ACL: the seamed build reports the one it set outside the profile
                 # instead of refusing it (the shipped one reads no such switch: acl_refused_case)
                 ACL_UNVERIFIED + "=1"] + list(extra))


ACL_UNVERIFIED = "LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED"
NO_SHORT_NAMES = "LUMENBROOK_SETUP_TEST_NO_SHORT_NAMES=1"


def setup(ctx, profile, *args, extra_env=()):
    cmd = [ctx.wine_run, ctx.env_run] + profile.env_args(extra_env) + [
        "--", windows_path(os.path.join(profile.dist, "lumenbrook_setup.exe"))] + list(args)
    rc, out, err = run_started(lambda: run_program(cmd, b"", ctx.env, stderr_apart=True),
                               "lumenbrook_setup " + " ".join(args))
    return rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def lay_out(path, text, how):
    """Writes the starting file; returns the path whose bytes hold the content (the link's
    target for a symbolic link)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    real = path
    if how == "symlink":
        real = os.path.join(os.path.dirname(path), "..", "dotfiles", os.path.basename(path))
        real = os.path.normpath(real)
        os.makedirs(os.path.dirname(real), exist_ok=True)
        # Wine 8's CreateSymbolicLinkW reports success and makes nothing: a Linux link instead.
        subprocess.run(["/bin/ln", "-s", real, path], check=True)
    if text is not None:
        with open(real, "wb") as f:
            f.write(text.encode("utf-8"))
    if how == "read_only":
        os.chmod(real, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    if how == "temp_blocked":  # something that is not our temporary file stands in its place
        os.makedirs(real + ".lumenbrook-tmp")
    return real


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def run_agent_case(ctx, name, start, how, expect):
    profile = Profile(ctx.tmp, name, ctx.bin)
    results = {}
    for agent, path, old in (("claude", profile.claude, OLD_CLAUDE), ("codex", profile.codex, OLD_CODEX)):
        text = start
        if name == "older_entry":
            text = rendered({"hooks": {"Stop": [USER_HOOK, old], "SessionStart": [old]}})
            if agent == "codex":  # where older ready files put Codex's entries
                lay_out(os.path.join(os.path.dirname(path), "config.toml"), OLD_CODEX_TOML, "file")
        real = lay_out(path, text, how) if text is not None or how != "file" else path
        results[agent] = (path, real, read(real))

    rc, out, err = setup(ctx, profile, "install")
    label = "%s: install" % name
    toml = os.path.join(os.path.dirname(profile.codex), "config.toml")
    check(("config.toml names lumenbrook_hook too" in out) == os.path.exists(toml),
          "%s: the older config.toml entries are not pointed out\n%s" % (label, out))
    if os.path.exists(toml):
        check(read(toml) == OLD_CODEX_TOML.encode(), "%s: config.toml was changed" % label)
    refused = expect.startswith("refused")
    check(rc == (1 if refused else 0), "%s exit %d\n%s%s" % (label, rc, out, err))
    for agent, (path, real, before) in results.items():
        after = read(real)
        what = "%s %s" % (label, agent)
        if refused:
            check(after == before, "%s: the file changed" % what)
            check(not os.path.exists(real + ".lumenbrook-backup"), "%s: a backup was made" % what)
            check(not os.path.exists(real + ".lumenbrook-tmp") or how == "temp_blocked",
                  "%s: a temporary file was left" % what)
            check(shown_path(path) in err, "%s: stderr does not name the file: %r" % (what, err))
            if expect.count(":") == 2:
                check("%s:%s:" % (shown_path(path), expect.split(":", 1)[1]) in err,
                      "%s: stderr lacks the place %s: %r" % (what, expect, err))
            continue
        if how == "symlink":
            check(os.path.islink(path) and os.path.realpath(path) == os.path.realpath(real),
                  "%s: the symbolic link was replaced" % what)
        check(after is not None, "%s: no file" % what)
        if after is None:
            continue
        doc = json.loads(after.decode("utf-8-sig"))
        program = registered_program(doc, agent)
        if agent == "claude":
            ours = ready_doc("claude-code/settings.json", READY + "/lumenbrook_hookw.exe", program)
        else:
            ours = ready_doc("codex/hooks.json", READY_CODEX_PROGRAM, program)
        start_doc = json.loads(before.decode("utf-8-sig")) if before and before.strip() else {}
        if expect == "fresh":
            want = ours
        elif expect == "merged":
            want = merged(start_doc, ours)
        else:  # replaced: the old Stop entry gives its place to ours; SessionStart likewise
            want = json.loads(json.dumps(ours))
            want["hooks"] = {"Stop": [USER_HOOK] + ours["hooks"]["Stop"],
                             "SessionStart": ours["hooks"]["SessionStart"],
                             **{k: v for k, v in ours["hooks"].items() if k not in ("Stop", "SessionStart")}}
        check(json.dumps(doc) == json.dumps(want), "%s: got\n%s\nwant\n%s" % (what, rendered(doc), rendered(want)))
        # written without a byte-order mark: Codex cannot parse a hooks.json that has one
        check(after == rendered(want).encode(), "%s: the text is not as written by the rules" % what)
        had_bom = bool(before) and before.startswith(BOM)
        check(("removed the byte-order mark" in out) == had_bom, "%s: the BOM note\n%s" % (what, out))
        if had_bom and agent == "codex":
            check("Codex cannot parse a file with one and had been ignoring it" in out,
                  "%s: the note does not say Codex ignored the file\n%s" % (what, out))
        backup = read(real + ".lumenbrook-backup")
        check(backup == (before if before is not None else None), "%s: backup %r" % (what, backup and backup[:80]))
        check(program and program == program.strip() and " " not in program,
              "%s: program path %r has a blank" % (what, program))

    if refused:
        return
    # install twice: nothing changes, no file is written
    snapshot = {a: (read(r), os.stat(r).st_mtime_ns) for a, (_, r, _) in results.items()}
    rc, out, err = setup(ctx, profile, "install")
    check(rc == 0 and out.count("nothing to change") == 2 and "unchanged" in out,
          "%s: second install exit %d\n%s%s" % (name, rc, out, err))
    for a, (_, r, _) in results.items():
        check((read(r), os.stat(r).st_mtime_ns) == snapshot[a], "%s %s: second install wrote" % (name, a))

    ctx.run_registered(name, profile, read(results["claude"][1]), read(results["codex"][1]))

    rc, out, err = setup(ctx, profile, "status", extra_env=["LUMENBROOK_EVENT_URL=" + ctx.url])
    check(rc == 1 and out.count("untrusted") == len(CODEX),
          "%s: status before Codex trusts the hooks exit %d\n%s%s" % (name, rc, out, err))
    trust_codex(profile, read(results["codex"][1]))
    rc, out, err = setup(ctx, profile, "status", extra_env=["LUMENBROOK_EVENT_URL=" + ctx.url])
    # Codex ignores a hooks.json with a byte-order mark or other top-level keys: status says so
    codex_text = read(results["codex"][1])
    bom = codex_text.startswith("\ufeff".encode())
    other_keys = [k for k in json.loads(codex_text.decode("utf-8-sig")) if k not in ("hooks", "description")]
    check(rc == (1 if bom or other_keys else 0) and out.count("problem: ") == bom + len(other_keys)
          and all('top-level key "%s"' % k in out for k in other_keys)
          and (not bom or "byte-order mark" in out), "%s: status exit %d\n%s%s" % (name, rc, out, err))
    check("something listens on 127.0.0.1:%d" % ctx.port in out, "%s: status missed the listener\n%s" % (name, out))
    check(out.count("(missing)") == 0 and "not registered" not in out, "%s: status\n%s" % (name, out))

    rc, out, err = setup(ctx, profile, "uninstall")
    check(rc == 0, "%s: uninstall exit %d\n%s%s" % (name, rc, out, err))
    for agent, (path, real, before) in results.items():
        after = read(real)
        what = "%s uninstall %s" % (name, agent)
        if name == "older_entry":
            want = {"hooks": {"Stop": [USER_HOOK]}}
            check(after is not None and json.loads(after) == want, "%s: %r" % (what, after))
        elif before is None:
            check(after is None, "%s: the file Lumenbrook made is still there: %r" % (what, after))
        elif before.strip() in (b"{}", b""):
            check(after is not None and json.loads(after) == {}, "%s: %r" % (what, after))
        else:  # the original, without a byte-order mark it may have had
            original = before[len(BOM):] if before.startswith(BOM) else before
            check(after == original, "%s: not the original bytes:\n%r\n%r" % (what, after, original))
        if how == "symlink":
            check(os.path.islink(path), "%s: the link is gone" % what)
    check(not os.path.exists(profile.folder), "%s: the programs' folder is still there" % name)
    rc, out, err = setup(ctx, profile, "status", extra_env=["LUMENBROOK_EVENT_URL=http://127.0.0.1:1/event"])
    check(rc == 1 and "nothing listens on 127.0.0.1:1" in out, "%s: status after uninstall\n%s" % (name, out))


def trust_codex(profile, hooks_text):
    """The user trusts every Lumenbrook hook in Codex's /hooks: its entries in config.toml."""
    toml = os.path.join(os.path.dirname(profile.codex), "config.toml")
    with open(toml, "a", encoding="utf-8") as f:
        f.write(codex_trust_toml(windows_path(profile.codex), json.loads(hooks_text.decode("utf-8-sig"))))


def shown_path(path):
    return windows_path(path)


def registered_program(doc, agent):
    for groups in doc.get("hooks", {}).values():
        for g in groups:
            for h in g.get("hooks", []):
                c = h.get("command", "")
                if "lumenbrook_hook" in c.lower():
                    return c if agent == "claude" else c.split(" ")[0]
    return None


class Context:
    def __init__(self, args, tmp, server):
        self.wine_run = args.wine_run
        self.bin = args.bin
        self.env_run = os.path.join(args.bin, "lb_env_run.exe")
        self.fake_claude = os.path.join(args.bin, "lb_fake_claude.exe")
        # where C:\ of the Wine prefix lies (tools/wine-run's default prefix, or WINEPREFIX)
        self.drive_c = os.path.join(os.environ.get("WINEPREFIX")
                                    or os.path.join(ROOT, "build", "wine", "prefix"), "drive_c")
        self.tmp = tmp
        self.server = server
        self.port = server.port
        self.url = "http://127.0.0.1:%d/event" % server.port
        self.home = os.path.join(tmp, "data-home")
        self.env = dict(os.environ, LUMENBROOK_EVENT_URL=self.url,
                        LUMENBROOK_HOME=windows_path(self.home))
        self.sent = 0

    def run_registered(self, name, profile, claude_text, codex_text):
        """Every registered command, run as its agent runs it; the event must arrive."""
        runs = []
        for text, agent in ((claude_text, "claude"), (codex_text, "codex")):
            for event, groups in json.loads(text.decode("utf-8-sig"))["hooks"].items():
                for g in groups:
                    for h in g.get("hooks", []):
                        if "lumenbrook_hook" not in h.get("command", "").lower():
                            continue
                        runs.append((agent, event, h))
        for agent, event, h in runs:
            table = CLAUDE if agent == "claude" else CODEX
            self.sent += 1
            sid = "%s-%s-%d" % (name, event, self.sent)
            payload = json.dumps({"session_id": sid, "hook_event_name": event}).encode()
            if agent == "claude":
                check("args" in h and h["args"] == [event], "%s %s: not the exec form: %r" % (name, event, h))
                run = lambda: run_exec(self.wine_run, h["command"], h["args"], payload, self.env)
            else:
                check(powershell_plain(h["command"]), "%s %s: %r is not plain for PowerShell"
                      % (name, event, h["command"]))
                check(h["timeout"] <= (3 if event in CAPPED else 10),
                      "%s %s: timeout %r" % (name, event, h["timeout"]))
                run = lambda: run_cmd_c(self.wine_run, h["command"], payload, self.env)
            rc, output = run_started(run, "%s %s %s" % (name, agent, event))
            check(rc == 0 and not output, "%s %s %s: exit %d, output %r" % (name, agent, event, rc, output[:200]))
            got = wait_for(self.server, sid, self.home)
            want = (table[event], "claude_code" if agent == "claude" else "codex")
            check(got == [want], "%s %s %s: the endpoint got %r, not %r" % (name, agent, event, got, [want]))
        check(len(runs) == len(CLAUDE) + len(CODEX), "%s: %d commands registered" % (name, len(runs)))


def run_all(args):
    """Runs the rows and cases --only and --case choose: [(case function, row name or the
    function's name, (checks, exception or None))], in the order they were started."""
    with tempfile.TemporaryDirectory(prefix="lb-setup-") as tmp, \
            lumenbrook_endpoint.EventServer(port=0) as server:
        ctx = Context(args, tmp, server)
        rows = [r for r in case_rows() if not (args.only or args.case) or r[0] == args.only]
        # Each row has a profile of its own; four at a time, like CTest's other Wine tests.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            jobs = [(run_agent_case, row[0], pool.submit(run_job, run_agent_case, ctx, *row))
                    for row in rows]
            if not args.only:
                for case in (run_other_cases, run_in_use_case, run_position_cases,
                             run_concurrent_cases, run_failure_cases, run_download_mark_cases,
                             run_found_programs_cases, run_acl_refused_case,
                             run_dir_rule_case, run_agreement_case):
                    if not args.case or case.__name__ == args.case:
                        jobs.append((case, case.__name__, pool.submit(run_job, case, ctx)))
                if not args.case or args.case == "run_user_name_case":
                    jobs += [(run_user_name_case, row[0],
                              pool.submit(run_job, run_user_name_case, ctx, *row))
                             for row in user_name_rows()]
                if not args.case or args.case == "run_claude_version_case":
                    jobs += [(run_claude_version_case, row[0],
                              pool.submit(run_job, run_claude_version_case, ctx, *row))
                             for row in claude_version_rows()]
            done = [(case, label, job.result()) for case, label, job in jobs]
    print("lumenbrook_setup: %d starting files handled, %d written commands delivered"
          % (len(rows), ctx.sent), flush=True)
    return done


class Setup(unittest.TestCase):
    """The checks each row and case recorded, asserted here a subTest per check."""

    @classmethod
    def setUpClass(cls):
        cls.done = run_all(ARGS)

    def assert_recorded(self, chosen, key):
        jobs = [(label, result) for case, label, result in self.done if chosen(case)]
        if not jobs:
            self.skipTest("not chosen by --only or --case")
        for label, (checks, error) in jobs:
            for ok, what, line in checks:
                with self.subTest(**{key: label, "line": line}):
                    self.assertTrue(ok, what)
            with self.subTest(**{key: label}):
                if error is not None:
                    raise error

    def test_starting_files(self):
        self.assert_recorded(lambda case: case is run_agent_case, "row")

    def test_user_names(self):
        self.assert_recorded(lambda case: case is run_user_name_case, "row")

    def test_claude_versions(self):
        self.assert_recorded(lambda case: case is run_claude_version_case, "row")

    def test_cases(self):
        self.assert_recorded(lambda case: case not in (run_agent_case, run_user_name_case,
                                                       run_claude_version_case), "case")


def wait_for(server, sid, home):
    """The (kind, source) of the events that carry session `sid`, once one has arrived."""
    deadline = time.time() + 5
    while True:
        salt = read(os.path.join(home, "salt"))
        if salt:
            h = hashlib.sha256(salt + sid.encode()).digest()[:8].hex()
            got = [(e.kind, e.source) for e in server.events if e.session_hash == h]
            if got or time.time() > deadline:
                return got
        elif time.time() > deadline:
            return []
        time.sleep(0.05)


def run_other_cases(ctx):
    """The agents' own folder variables, --dir, --agent, and uninstall --remove-data."""
    p = Profile(ctx.tmp, "variables", ctx.bin, user="ada", seamed=True)  # --dir outside the profile
    claude_dir = os.path.join(p.root, "claude-config")
    codex_dir = os.path.join(p.root, "codex-home")
    folder = os.path.join(p.root, "Tools", "LB")
    extra = ["CLAUDE_CONFIG_DIR=" + windows_path(claude_dir), "CODEX_HOME=" + windows_path(codex_dir)]
    rc, out, err = setup(ctx, p, "install", "--dir", windows_path(folder), extra_env=extra)
    check(rc == 0, "variables: install exit %d\n%s%s" % (rc, out, err))
    claude = read(os.path.join(claude_dir, "settings.json"))
    codex = read(os.path.join(codex_dir, "hooks.json"))
    check(claude is not None and codex is not None, "variables: the files are not where the variables say")
    check(not os.path.exists(os.path.join(p.home, ".claude")) and not os.path.exists(p.folder),
          "variables: something was written to the profile")
    if claude and codex:
        want_claude = ready_doc("claude-code/settings.json", READY + "/lumenbrook_hookw.exe",
                                windows_path(folder).replace("\\", "/") + "/lumenbrook_hookw.exe")
        check(json.loads(claude) == want_claude, "variables: the long plain path is not used:\n%s" % claude.decode())
        check(windows_path(folder) + "\\lumenbrook_hook.exe codex Stop" in codex.decode().replace("\\\\", "\\"),
              "variables: codex command\n%s" % codex.decode())
        for exe in ("lumenbrook_hook.exe", "lumenbrook_hookw.exe"):
            check(read(os.path.join(folder, exe)) == read(os.path.join(ctx.bin, exe)), "variables: %s not copied" % exe)
        ctx.run_registered("variables", p, claude, codex)

    # Claude Code before 2.1.139: the shell form, the same as the ready file (whose commands
    # agent_settings_test runs through bash); back to the exec form, recognised and replaced
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code", "--shell-form", "--dir",
                         windows_path(folder), extra_env=extra)
    shell_form = read(os.path.join(claude_dir, "settings.json"))
    want = ready_doc("claude-code/settings.shell-form.json", READY + "/lumenbrook_hook.exe",
                     windows_path(folder).replace("\\", "/") + "/lumenbrook_hook.exe")
    check(rc == 0 and shell_form is not None and json.loads(shell_form) == want
          and "replaced: " + " ".join(CLAUDE) in out,
          "variables: --shell-form exit %d\n%s%s" % (rc, out, err))
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code", "--dir", windows_path(folder),
                         extra_env=extra)
    check(rc == 0 and read(os.path.join(claude_dir, "settings.json")) == claude,
          "variables: the exec form again\n%s%s" % (out, err))

    # a registered program that is gone shows in status
    os.rename(os.path.join(folder, "lumenbrook_hookw.exe"), os.path.join(folder, "moved.exe"))
    rc, out, err = setup(ctx, p, "status", "--agent", "claude-code", extra_env=extra)
    check(rc == 1 and out.count("(missing)") == len(CLAUDE), "variables: status of a missing program\n%s" % out)
    os.rename(os.path.join(folder, "moved.exe"), os.path.join(folder, "lumenbrook_hookw.exe"))

    rc, out, err = setup(ctx, p, "uninstall", "--agent", "codex", "--dir", windows_path(folder), extra_env=extra)
    check(rc == 0 and read(os.path.join(claude_dir, "settings.json")) == claude
          and not os.path.exists(os.path.join(codex_dir, "hooks.json"))
          and os.path.exists(os.path.join(folder, "lumenbrook_hook.exe")),
          "variables: uninstall --agent codex\n%s%s" % (out, err))
    rc, out, err = setup(ctx, p, "status", "--agent", "claude-code", extra_env=extra)
    check(rc == 0, "variables: status --agent claude-code exit %d\n%s" % (rc, out))
    rc, out, err = setup(ctx, p, "status", extra_env=extra)
    check(rc == 1 and "no settings file" in out, "variables: status of both exit %d\n%s" % (rc, out))

    # the data home goes only when asked
    data = os.path.join(p.root, "data")
    os.makedirs(data)
    for n in ("salt", "salt.1234", "notes.txt"):
        with open(os.path.join(data, n), "wb") as f:
            f.write(b"x")
    rc, out, err = setup(ctx, p, "uninstall", "--dir", windows_path(folder),
                         extra_env=extra + ["LUMENBROOK_HOME=" + windows_path(data)])
    check(rc == 0 and os.path.exists(os.path.join(data, "salt")), "variables: uninstall took the salt")
    check(not os.path.exists(folder), "variables: the programs' folder stayed\n%s%s" % (out, err))
    rc, out, err = setup(ctx, p, "uninstall", "--dir", windows_path(folder), extra_env=extra)
    check(rc == 0 and out.count("no settings file: nothing to remove") == 2,
          "variables: a second uninstall exit %d\n%s%s" % (rc, out, err))
    rc, out, err = setup(ctx, p, "uninstall", "--remove-data",
                         extra_env=extra + ["LUMENBROOK_HOME=" + windows_path(data)])
    check(rc == 0 and sorted(os.listdir(data)) == ["notes.txt"],
          "variables: --remove-data left %r\n%s%s" % (os.listdir(data), out, err))

    for bad in (["install", "--agent", "vim"], ["frobnicate"], [], ["status", "--dir", "x"],
                ["install", "--remove-data"], ["uninstall", "--shell-form"], ["install", "--dir"]):
        rc, out, err = setup(ctx, p, *bad)
        check(rc == 2 and "usage:" in err, "usage %r: exit %d %r" % (bad, rc, err))


def run_agreement_case(ctx):
    """lumenbrook_setup decides the data home and the event port by the hook's own rules: the
    salt a hook run used is the one --remove-data deletes (the legacy home when only that
    exists, a LUMENBROOK_HOME too long to be taken counting as unset), and status takes an event
    URL of 256 bytes or more as unset, as the hook does (port 47474, not delivery off)."""
    rows = [("legacy", []), ("long_home", ["LUMENBROOK_HOME=Z:\\" + "h" * 1021])]
    for name, extra in rows:
        p = Profile(ctx.tmp, "agree-" + name, ctx.bin, user="ada")
        legacy = os.path.join(p.home, ".tidewren")
        os.makedirs(legacy)
        salt = ("legacy salt of %s" % name).encode()
        with open(os.path.join(legacy, "salt"), "wb") as f:
            f.write(salt)
        sid = "agree-%s" % name
        payload = json.dumps({"session_id": sid, "hook_event_name": "Stop"}).encode()
        hook = windows_path(os.path.join(p.dist, "lumenbrook_hook.exe"))
        cmd = [ctx.wine_run, ctx.env_run] + p.env_args(extra + ["LUMENBROOK_EVENT_URL=" + ctx.url]) + [
            "--", hook, "Stop"]
        rc, output = run_started(lambda: run_program(cmd, payload, ctx.env), "agree %s hook" % name)
        h = hashlib.sha256(salt + sid.encode()).digest()[:8].hex()
        deadline = time.time() + 5
        while not any(e.session_hash == h for e in ctx.server.events) and time.time() < deadline:
            time.sleep(0.05)
        check(rc == 0 and any(e.session_hash == h for e in ctx.server.events),
              "agree %s: the hook did not use the legacy salt (exit %d, %r)" % (name, rc, output))
        rc, out, err = setup(ctx, p, "uninstall", "--remove-data", extra_env=extra)
        check(rc == 0 and not os.path.exists(legacy) and "deleted " + windows_path(legacy) in out
              and not os.path.exists(os.path.join(p.home, ".lumenbrook")),
              "agree %s: --remove-data exit %d, legacy home %s\n%s%s"
              % (name, rc, os.listdir(legacy) if os.path.exists(legacy) else "gone", out, err))
    long_url = ctx.url + "x" * (256 - len(ctx.url))
    rc, out, err = setup(ctx, p, "status", extra_env=["LUMENBROOK_EVENT_URL=" + long_url])
    check("switches delivery off" not in out and "127.0.0.1:47474" in out
          and "takes it as unset" in out, "agree: status on a 256-byte URL\n%s%s" % (out, err))


def run_in_use_case(ctx):
    """An upgrade while an agent runs the old program: Windows (and Wine) refuse to overwrite a
    running program, so install renames it aside and puts the new one in its place."""
    p = Profile(ctx.tmp, "in-use", ctx.bin, user="ada")
    os.makedirs(p.folder)
    old = os.path.join(p.folder, "lumenbrook_hook.exe")
    # An "old program" that stays running until its stdin closes: lb_env_run starting cmd.
    shutil.copy(ctx.env_run, old)
    runner = subprocess.Popen([ctx.wine_run, old, "--", "C:\\windows\\system32\\cmd.exe", "/c",
                               "echo up& set /p x="], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ctx.env)
    try:
        check(runner.stdout.readline().strip() == b"up", "in-use: the old program did not start")
        rc, out, err = setup(ctx, p, "install", "--agent", "claude-code")
        check(rc == 0 and "in use" in out, "in-use: install exit %d\n%s%s" % (rc, out, err))
        check(read(old) == read(os.path.join(ctx.bin, "lumenbrook_hook.exe")),
              "in-use: the new program is not in place")
        check(read(old + ".old") == read(ctx.env_run), "in-use: the old program was not kept aside")
    finally:
        runner.stdin.close()
        runner.wait(timeout=60)
        runner.stdout.close()
    rc, out, err = setup(ctx, p, "uninstall")
    check(rc == 0 and not os.path.exists(p.folder), "in-use: uninstall left %r\n%s%s"
          % (os.listdir(p.folder) if os.path.exists(p.folder) else None, out, err))



def snake(event):
    """Codex's name of an event in its trust keys: SessionStart -> session_start."""
    return "".join(("_" if i else "") + c.lower() if c.isupper() else c for i, c in enumerate(event))


def user_trust_keys(path, doc):
    """Codex's trust key (<hooks.json path>:<event>:<group>:<handler>) of each handler that is not
    Lumenbrook's, with the handler."""
    keys = {}
    for event, groups in doc.get("hooks", {}).items():
        for g, group in enumerate(groups):
            for h, handler in enumerate(group.get("hooks", [])):
                if "lumenbrook_hook" not in handler.get("command", "").lower():
                    keys["%s:%s:%d:%d" % (windows_path(path), snake(event), g, h)] = handler
    return keys


def write_json(path, doc, prefix=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(prefix + rendered(doc).encode())


def run_position_cases(ctx):
    """Codex trusts a hook by its place: the user's groups after ours keep their trust keys through
    install and uninstall; a user's handler that moves is named with its new key."""
    p = Profile(ctx.tmp, "positions", ctx.bin, user="ada")
    rc, out, err = setup(ctx, p, "install", "--agent", "codex")
    check(rc == 0, "positions: install exit %d\n%s%s" % (rc, out, err))
    doc = json.loads(read(p.codex))
    second = {"hooks": [{"type": "command", "command": "echo second", "timeout": 5}]}
    doc["hooks"]["Stop"] += [USER_HOOK, second]
    doc["hooks"]["SessionStart"].append(USER_HOOK)
    write_json(p.codex, doc)
    keys = user_trust_keys(p.codex, doc)
    check(sorted(keys) == sorted(windows_path(p.codex) + k for k in (
        ":stop:1:0", ":stop:2:0", ":session_start:1:0")), "positions: keys %r" % sorted(keys))
    rc, out, err = setup(ctx, p, "install", "--agent", "codex")
    check(rc == 0 and "nothing to change" in out and json.loads(read(p.codex)) == doc,
          "positions: a second install changed something\n%s%s" % (out, err))
    rc, out, err = setup(ctx, p, "uninstall", "--agent", "codex")
    after = json.loads(read(p.codex)) if read(p.codex) else {}
    check(rc == 0 and user_trust_keys(p.codex, after) == keys,
          "positions: uninstall moved the user's hooks: %r\n%s%s" % (after, out, err))
    check(after == {"hooks": {"Stop": [{"hooks": []}, USER_HOOK, second],
                              "SessionStart": [{"hooks": []}, USER_HOOK]}},
          "positions: after uninstall\n%s" % rendered(after))
    check("an empty group keeps Lumenbrook's old place on: SessionStart Stop" in out
          or "an empty group keeps Lumenbrook's old place on: Stop SessionStart" in out,
          "positions: uninstall does not say where an empty group stands\n%s" % out)
    # install again: our groups take the empty groups' places, so their keys are the old ones
    rc, out, err = setup(ctx, p, "install", "--agent", "codex")
    again = json.loads(read(p.codex))
    check(rc == 0 and user_trust_keys(p.codex, again) == keys
          and again["hooks"]["Stop"][0]["hooks"][0]["command"].endswith("codex Stop"),
          "positions: a new install did not take the held place\n%s" % rendered(again))

    # an older entry of ours inside a user's group: the user's handler after it moves
    q = Profile(ctx.tmp, "positions-shared", ctx.bin, user="ada")
    old = OLD_CODEX["hooks"][0]
    a = {"type": "command", "command": "echo a"}
    b = {"type": "command", "command": "echo b"}
    write_json(q.codex, {"hooks": {"SessionStart": [{"hooks": [a, old, b]}]}})
    rc, out, err = setup(ctx, q, "install", "--agent", "codex")
    key = windows_path(q.codex) + ":session_start:0:"
    check(rc == 0 and "Codex skips them until you trust them again in /hooks" in out
          and "%s1 (was %s2)" % (key, key) in out,
          "positions: the moved handler is not named\n%s%s" % (out, err))
    doc = json.loads(read(q.codex))
    check(doc["hooks"]["SessionStart"][0] == {"hooks": [a, b]} and len(doc["hooks"]["SessionStart"]) == 2,
          "positions: the shared group\n%s" % rendered(doc))

    # a byte-order mark alone makes install write the file again
    r = Profile(ctx.tmp, "bom-only", ctx.bin, user="ada")
    rc, out, err = setup(ctx, r, "install", "--agent", "codex")
    clean = read(r.codex)
    with open(r.codex, "wb") as f:
        f.write(BOM + clean)
    rc, out, err = setup(ctx, r, "install", "--agent", "codex")
    check(rc == 0 and read(r.codex) == clean and "nothing to change" not in out
          and "had been ignoring it" in out, "bom-only: exit %d %r\n%s%s" % (rc, read(r.codex)[:20], out, err))


def run_concurrent_cases(ctx):
    """The agent writes its file between our read and our write (the seamed build's writer, which
    copies WRITER\\<n>.json over the file just before the n-th check): the change is made again on
    what the file holds now; a file that keeps changing is left as the other program left it."""
    def profile(name, start, versions):
        p = Profile(ctx.tmp, name, ctx.bin, user="ada", seamed=True)
        if start is not None:
            write_json(p.codex, start)
        writer = os.path.join(p.root, "writer")
        os.makedirs(writer)
        for n, doc in enumerate(versions, 1):
            write_json(os.path.join(writer, "%d.json" % n), doc)
        return p, ["LB_SETUP_SEAM_WRITER=" + windows_path(writer)]

    agents = dict(OTHERS, model="o4-mini")
    for name, start in (("concurrent", OTHERS), ("concurrent-new", None)):
        p, env = profile(name, start, [agents])
        rc, out, err = setup(ctx, p, "install", "--agent", "codex", extra_env=env)
        if not check(read(p.codex) is not None, "%s: no file: exit %d\n%s%s" % (name, rc, out, err)):
            continue
        doc = json.loads(read(p.codex))
        program = registered_program(doc, "codex")
        want = merged(agents, ready_doc("codex/hooks.json", READY_CODEX_PROGRAM, program))
        check(rc == 0 and doc == want and "changed by another program meanwhile" in out,
              "%s: exit %d\n%s\n%s%s" % (name, rc, rendered(doc), out, err))
        check(read(p.codex + ".lumenbrook-backup") == rendered(agents).encode(),
              "%s: the backup is not the file as the agent left it" % name)

    p, env = profile("concurrent-always", OTHERS, [dict(OTHERS, n=n) for n in (1, 2, 3)])
    rc, out, err = setup(ctx, p, "install", "--agent", "codex", extra_env=env)
    check(rc == 1 and "was changed by another program each of the 3 times" in err
          and read(p.codex) == rendered(dict(OTHERS, n=3)).encode()
          and not os.path.exists(p.codex + ".lumenbrook-backup")
          and not os.path.exists(p.codex + ".lumenbrook-tmp"),
          "concurrent-always: exit %d\n%s%s" % (rc, out, err))

    # uninstall would delete a file Lumenbrook made, but the agent has just added to it
    p, env = profile("concurrent-delete", None, [])
    rc, out, err = setup(ctx, p, "install", "--agent", "codex")
    added = json.loads(read(p.codex))
    added["model"] = "o4-mini"
    write_json(os.path.join(p.root, "writer", "1.json"), added)
    rc, out, err = setup(ctx, p, "uninstall", "--agent", "codex", extra_env=env)
    check(rc == 0 and read(p.codex) is not None and json.loads(read(p.codex)) == {"model": "o4-mini"},
          "concurrent-delete: exit %d %r\n%s%s" % (rc, read(p.codex), out, err))


def run_failure_cases(ctx):
    """Failures Wine does not make, through the seamed build: each is reported, exit 1, and the
    file is as it was (or, where Windows lost the old file halfway, the new one is put in place)."""
    # a file of Lumenbrook's entries only (an install elsewhere) gets no backup, so the failing
    # write is the settings file's own; the user's file fails at its backup already
    stale = ready_doc("codex/hooks.json", READY_CODEX_PROGRAM, "C:\\Old\\lumenbrook_hook.exe")
    for fail, start, rc_want, says in (("flush", stale, 1, "cannot flush"),
                                       ("flush", OTHERS, 1, "cannot flush"),
                                       ("replace", OTHERS, 1, "cannot replace"),
                                       ("replace-lost", OTHERS, 0, None)):
        name = "fail-%s-%s" % (fail, "stale" if start is stale else "users")
        p = Profile(ctx.tmp, name, ctx.bin, user="ada", seamed=True)
        p.mark_installed()  # so the seam fails the settings file's write, not the marker's
        write_json(p.codex, start)
        before = read(p.codex)
        rc, out, err = setup(ctx, p, "install", "--agent", "codex", extra_env=["LB_SETUP_SEAM_FAIL=" + fail])
        check(rc == rc_want, "%s: exit %d\n%s%s" % (name, rc, out, err))
        check(not os.path.exists(p.codex + ".lumenbrook-tmp"), "%s: a temporary file was left" % name)
        if says:
            check(says in err and ("is as it was" in err or "nothing was changed" in err)
                  and read(p.codex) == before
                  and not os.path.exists(p.codex + ".lumenbrook-backup"),
                  "%s: %r\n%s%s" % (name, read(p.codex)[:40], out, err))
        else:
            doc = json.loads(read(p.codex))
            check(registered_program(doc, "codex") is not None and doc.get("model") == "opus",
                  "%s: the new content is not in place\n%s" % (name, rendered(doc)))
    p = Profile(ctx.tmp, "fail-flush-new", ctx.bin, user="ada", seamed=True)
    p.mark_installed()
    rc, out, err = setup(ctx, p, "install", "--agent", "codex", extra_env=["LB_SETUP_SEAM_FAIL=flush"])
    check(rc == 1 and "cannot flush" in err and not os.path.exists(p.codex)
          and not os.path.exists(p.codex + ".lumenbrook-tmp"), "fail-flush-new: exit %d\n%s%s" % (rc, out, err))

    # A program in use cannot be deleted: renamed aside and marked for deletion at the next start.
    # Wine (as root) always sets the mark; the seam fails it as Windows does for a user who is
    # not an administrator, and that is not reported as done.
    for seamed, fail in ((False, ""), (True, "delay")):
        name = "in-use-uninstall" + ("-" + fail if fail else "")
        p = Profile(ctx.tmp, name, ctx.bin, user="ada", seamed=seamed)
        rc, out, err = setup(ctx, p, "install")
        runner = start_runner(ctx, os.path.join(p.folder, "lumenbrook_hook.exe"))
        try:
            rc, out, err = setup(ctx, p, "uninstall", extra_env=["LB_SETUP_SEAM_FAIL=" + fail] if fail else [])
            if fail:
                check(rc == 1 and "cannot be marked for deletion" in err and "delete it once no agent runs it" in err
                      and "to be deleted at the next start" not in out, "%s: exit %d\n%s%s" % (name, rc, out, err))
            else:
                check(rc == 0 and "to be deleted at the next start of Windows" in out,
                      "%s: exit %d\n%s%s" % (name, rc, out, err))
            check(os.path.exists(os.path.join(p.folder, "lumenbrook_hook.exe.old")),
                  "%s: the running program was not set aside" % name)
        finally:
            runner.stdin.close()
            runner.wait(timeout=60)
            runner.stdout.close()
        # the next install deletes the leftover
        rc, out, err = setup(ctx, p, "install", "--agent", "claude-code")
        check(rc == 0 and not os.path.exists(os.path.join(p.folder, "lumenbrook_hook.exe.old")),
              "%s: the leftover stays after the next install\n%s%s" % (name, out, err))


def start_runner(ctx, path):
    """Puts a program at `path` that runs until its stdin closes (lb_env_run starting cmd)."""
    shutil.copy(ctx.env_run, path)
    runner = subprocess.Popen([ctx.wine_run, path, "--", "C:\\windows\\system32\\cmd.exe", "/c",
                               "echo up& set /p x="], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ctx.env)
    check(runner.stdout.readline().strip() == b"up", "the program at %s did not start" % path)
    return runner


def run_download_mark_cases(ctx):
    """The copied programs carry no Zone.Identifier stream. Wine keeps no streams, but it maps the
    name <file>:Zone.Identifier to a file of that name beside <file>, so such a file stands in for
    the mark; a folder of that name makes its removal fail."""
    p = Profile(ctx.tmp, "download-mark", ctx.bin, user="ada")
    os.makedirs(p.folder)
    marks = [os.path.join(p.folder, exe + ":Zone.Identifier") for exe in ("lumenbrook_hook.exe", "lumenbrook_hookw.exe")]
    for m in marks:
        with open(m, "w") as f:
            f.write("[ZoneTransfer]\r\nZoneId=3\r\n")
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code")
    check(rc == 0 and not any(os.path.exists(m) for m in marks),
          "download-mark: exit %d, left %r\n%s%s" % (rc, [m for m in marks if os.path.exists(m)], out, err))
    if os.path.isfile(marks[0]):
        os.remove(marks[0])
    os.makedirs(marks[0])
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code")
    check(rc == 1 and "cannot remove the download mark" in err, "download-mark: a failed removal: exit %d\n%s%s" % (rc, out, err))
    os.rmdir(marks[0])


def run_found_programs_cases(ctx):
    """Uninstall finds the programs through the registered commands (an install with --dir, an
    uninstall without it) and deletes only what install put there."""
    p = Profile(ctx.tmp, "found", ctx.bin, user="ada", seamed=True)  # --dir outside the profile
    folder = os.path.join(p.root, "Tools", "LB")
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code", "--agent", "codex", "--dir", windows_path(folder))
    check(rc == 0 and read(p.claude) is not None and read(p.codex) is not None,
          "found: --agent twice did not install both: exit %d\n%s%s" % (rc, out, err))
    check(os.path.exists(os.path.join(folder, "installed-by-lumenbrook_setup.txt")), "found: no marker")
    rc, out, err = setup(ctx, p, "status", "--agent", "codex", "--agent", "codex")
    check("Claude Code" not in out and "Codex" in out, "found: status --agent codex twice\n%s" % out)
    rc, out, err = setup(ctx, p, "uninstall")
    check(rc == 0 and not os.path.exists(folder) and read(p.claude) is None and read(p.codex) is None,
          "found: uninstall without --dir left %r\n%s%s" % (os.listdir(folder) if os.path.exists(folder) else None, out, err))

    # programs placed by hand (the ready files' way) and the release's own folder stay
    hand = os.path.join(p.root, "ByHand")
    os.makedirs(hand)
    for exe in ("lumenbrook_hook.exe", "lumenbrook_hookw.exe"):
        shutil.copy(os.path.join(ctx.bin, exe), hand)
    write_json(p.claude, ready_doc("claude-code/settings.json", READY + "/lumenbrook_hookw.exe",
                                   windows_path(hand).replace("\\", "/") + "/lumenbrook_hookw.exe"))
    write_json(p.codex, ready_doc("codex/hooks.json", READY_CODEX_PROGRAM,
                                  windows_path(hand) + "\\lumenbrook_hook.exe"))
    rc, out, err = setup(ctx, p, "uninstall")
    check(rc == 0 and sorted(os.listdir(hand)) == ["lumenbrook_hook.exe", "lumenbrook_hookw.exe"]
          and "was not filled by lumenbrook_setup install" in out and read(p.codex) is None,
          "found: uninstall of hand-placed programs\n%s%s" % (out, err))
    rc, out, err = setup(ctx, p, "install", "--dir", windows_path(p.dist))
    check(rc == 0 and not os.path.exists(os.path.join(p.dist, "installed-by-lumenbrook_setup.txt")),
          "found: install into the release folder\n%s%s" % (out, err))
    rc, out, err = setup(ctx, p, "uninstall")
    check(rc == 0 and all(os.path.exists(os.path.join(p.dist, exe)) for exe in ("lumenbrook_hook.exe", "lumenbrook_hookw.exe")),
          "found: uninstall deleted the release's own programs\n%s%s" % (out, err))


def user_name_rows():
    """(row, user name, whether the volume keeps short names, where the programs go):
    "profile" - %LOCALAPPDATA%\Lumenbrook, named by its long path; "short" - the same folder,
    named by its 8.3 form; "root" - C:\Lumenbrook-<name with '_' for blanks>."""
    return [
        ("jose", "Jos\u00e9", True, "profile"),
        ("jose-no-short", "Jos\u00e9", False, "profile"),
        ("zoe", "Zo\u00eb M\u00fcller", True, "short"),
        ("zoe-no-short", "Zo\u00eb M\u00fcller", False, "root"),
        ("wang", "\u738b\u5c0f\u660e", False, "profile"),
        ("wang-blank", "\u738b \u5c0f\u660e", True, "short"),
        ("wang-blank-no-short", "\u738b \u5c0f\u660e", False, "root"),
    ]


def program_of(doc, event, agent):
    h = doc["hooks"][event][-1]["hooks"][0]
    return h["command"] if agent == "claude" else h["command"].split(" ")[0]


def run_user_name_case(ctx, row, user, short_names, where):
    """Install for a user name with letters above ASCII and maybe a blank: every command must
    still run as its agent runs it, and the programs must lie where the rule says."""
    # a volume without 8.3 names exists only in the seamed build under Wine
    p = Profile(ctx.tmp, row, ctx.bin, user=user, seamed=not short_names)
    root_folder = os.path.join(ctx.drive_c, "Lumenbrook-" + user.replace(" ", "_"))
    if where == "root":
        shutil.rmtree(root_folder, ignore_errors=True)  # left by an earlier run that stopped
    extra = [] if short_names else [NO_SHORT_NAMES]
    rc, out, err = setup(ctx, p, "install", extra_env=extra)
    if not check(rc == 0, "%s: install exit %d\n%s%s" % (row, rc, out, err)):
        return
    claude, codex = read(p.claude), read(p.codex)
    codex_program = program_of(json.loads(codex), "Stop", "codex")
    claude_program = program_of(json.loads(claude), "Stop", "claude")
    long_folder = windows_path(p.folder)
    if where == "root":
        want = "C:\\Lumenbrook-" + user.replace(" ", "_")
        check(codex_program == want + "\\lumenbrook_hook.exe"
              and claude_program == want.replace("\\", "/") + "/lumenbrook_hookw.exe",
              "%s: programs %r %r, not in %s" % (row, codex_program, claude_program, want))
        check(not os.path.exists(p.folder), "%s: the profile's folder was made too" % row)
        # Wine keeps no ACL: the tool set it and reports what Wine made up when read back
        check("its ACL was set; read back: its ACL takes entries from the folders above it" in out,
              "%s: the ACL read back is not reported\n%s" % (row, out))
    elif where == "profile":
        check(codex_program == long_folder + "\\lumenbrook_hook.exe"
              and claude_program == long_folder.replace("\\", "/") + "/lumenbrook_hookw.exe",
              "%s: not the long path of %s: %r %r" % (row, long_folder, codex_program, claude_program))
        check("ACL" not in out, "%s: an ACL was set inside the profile\n%s" % (row, out))
    else:  # the 8.3 form of the profile's folder
        check(" " not in codex_program and "~" in codex_program
              and codex_program.endswith("\\lumenbrook_hook.exe")
              and claude_program == codex_program.replace("\\", "/")[:-len("lumenbrook_hook.exe")]
              + "lumenbrook_hookw.exe",
              "%s: not the short form: %r %r" % (row, codex_program, claude_program))
        check(os.path.isfile(os.path.join(p.folder, "lumenbrook_hook.exe")),
              "%s: the programs are not in %s" % (row, p.folder))
    ctx.run_registered(row, p, claude, codex)
    trust_codex(p, codex)  # Codex skips its hooks until the user trusts them
    rc, out, err = setup(ctx, p, "status", extra_env=extra + ["LUMENBROOK_EVENT_URL=" + ctx.url])
    check(rc == 0 and "(missing)" not in out and "Programs' folder" in out,
          "%s: status exit %d\n%s%s" % (row, rc, out, err))
    if where != "root":  # the profile's own ACL, as Wine makes it up from the mode bits
        check("only you, SYSTEM and the Administrators can change it" in out,
              "%s: status on the profile's folder\n%s" % (row, out))
    rc, out, err = setup(ctx, p, "uninstall", extra_env=extra)
    check(rc == 0 and not (where == "root" and os.path.exists(root_folder))
          and not os.path.exists(p.folder)
          and read(p.claude) is None and read(p.codex) is None,
          "%s: uninstall exit %d\n%s%s" % (row, rc, out, err))


def run_acl_refused_case(ctx):
    """The ACL is checked as read back; Wine's made-up one is not protected, so no program goes
    there and no settings file is written: by the shipped program whatever the environment holds
    (the tests' switches included), and by the seamed build without its switch."""
    for seamed, args, extra in (
            (False, ["--dir"], [NO_SHORT_NAMES, ACL_UNVERIFIED + "=1"]),
            (True, [], [NO_SHORT_NAMES, "-" + ACL_UNVERIFIED]),
            (True, ["--dir"], [NO_SHORT_NAMES, "-" + ACL_UNVERIFIED])):
        row = "acl-refused%s%s" % ("-seamed" if seamed else "", "-dir" if args else "")
        p = Profile(ctx.tmp, row, ctx.bin, user="Ada Refused", seamed=seamed)
        root_folder = os.path.join(ctx.drive_c, "Lumenbrook-Ada_Refused")
        shutil.rmtree(root_folder, ignore_errors=True)
        outside = os.path.join(p.root, "Tools")
        command = ["install"] + ([args[0], windows_path(outside)] if args else [])
        rc, out, err = setup(ctx, p, *command, extra_env=extra)
        folder = outside if args else root_folder
        check(rc == 1 and "its ACL was set, but read back" in err and "no program was put there" in err
              and os.path.isdir(folder) and os.listdir(folder) == []
              and read(p.claude) is None and read(p.codex) is None,
              "%s %r: exit %d\n%s%s" % (row, command, rc, out, err))
        shutil.rmtree(root_folder, ignore_errors=True)


def run_dir_rule_case(ctx):
    """A --dir that is not absolute is refused before anything happens (exit 2)."""
    p = Profile(ctx.tmp, "dir-rule", ctx.bin, user="ada")
    for command in ("install", "uninstall"):
        for d, says in (("C:Lumenbrook", "relative to the current folder of drive C:"),
                        ("Lumenbrook", "is not an absolute path"),
                        ("..\\Lumenbrook", "is not an absolute path"),
                        ("\\Lumenbrook", "names no drive")):
            rc, out, err = setup(ctx, p, command, "--dir", d)
            check(rc == 2 and says in err and "nothing was changed" in err and out == ""
                  and not os.path.exists(os.path.join(p.home, ".claude"))
                  and not os.path.exists(p.folder),
                  "dir-rule %s --dir %s: exit %d\n%s%s" % (command, d, rc, out, err))


def claude_version_rows():
    """(row, what `claude` is on PATH: ("exe", says) or ("cmd", says) or ("hangs", None) or
    None, flags, the form wanted, a piece of what install says about it)."""
    return [
        ("cc-new", ("exe", "2.1.328 (Claude Code)"), [], "exec", "exec form: Claude Code 2.1.328 is installed"),
        ("cc-minimum", ("exe", "2.1.139 (Claude Code)"), [], "exec", "Claude Code 2.1.139 is installed"),
        ("cc-old", ("exe", "2.1.138 (Claude Code)"), [], "shell", "older than 2.1.139"),
        ("cc-npm", ("cmd", "2.1.100 (Claude Code)"), [], "shell", "Claude Code 2.1.100 is installed"),
        ("cc-garbled", ("exe", "Claude Code"), [], "exec", "gave no version"),
        ("cc-hangs", ("hangs", None), [], "exec", "gave no version"),
        ("cc-none", None, [], "exec", "gave no version"),
        ("cc-forced-shell", ("exe", "2.1.328 (Claude Code)"), ["--shell-form"], "shell", "as --shell-form asks"),
        ("cc-forced-exec", ("exe", "2.1.100 (Claude Code)"), ["--exec-form"], "exec", "as --exec-form asks"),
    ]


def run_claude_version_case(ctx, row, claude, flags, form, says):
    p = Profile(ctx.tmp, row, ctx.bin, user="ada")
    bin_dir = os.path.join(p.root, "claude-bin")
    os.makedirs(bin_dir)
    extra = ["PATH=%s;C:\\windows\\system32;C:\\windows" % windows_path(bin_dir), "-LB_FAKE_CLAUDE_HANGS"]
    if claude and claude[0] == "cmd":  # npm's shim: a batch file
        with open(os.path.join(bin_dir, "claude.cmd"), "w", newline="\r\n") as f:
            f.write("@echo off\nif \"%%~1\"==\"--version\" echo %s\n" % claude[1])
    elif claude:
        shutil.copy(ctx.fake_claude, os.path.join(bin_dir, "claude.exe"))
        extra.append("LB_FAKE_CLAUDE_SAYS=" + (claude[1] or ""))
        if claude[0] == "hangs":
            extra.append("LB_FAKE_CLAUDE_HANGS=1")
    rc, out, err = setup(ctx, p, "install", "--agent", "claude-code", *flags, extra_env=extra)
    doc = json.loads(read(p.claude) or b"{}")
    handlers = [h for groups in doc.get("hooks", {}).values() for g in groups for h in g["hooks"]]
    got = {"exec" if "args" in h else "shell" for h in handlers}
    check(rc == 0 and got == {form} and says in out,
          "%s: exit %d, forms %r, not %s (%r)\n%s%s" % (row, rc, got, form, says, out, err))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", help="run only the named row")
    parser.add_argument("--case", help="run only the named run_*_case(s) function")
    ARGS, argv = wine_test_args(parser)
    unittest.main(argv=argv)
