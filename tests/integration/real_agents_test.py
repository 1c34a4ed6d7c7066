#!/usr/bin/env python3
"""The real Codex and Claude Code read what lumenbrook_setup.exe writes.

lumenbrook_setup.exe runs under Wine against a temporary user profile; the Linux builds of Codex
and Claude Code (pinned in tools/agents, installed into build/agents by tools/agents/install)
then read the same files through their Linux path (Wine's drive Z: is the Linux root), as that
user's agent: HOME is the profile folder (Codex's CODEX_HOME its .codex folder).

- Parsing: for each starting hooks.json of the table (none, the user's own groups, the same with
  a byte-order mark) Codex loads the written file without a warning and finds every handler,
  ours and the user's, where the file puts it.
- Trust, one user's story: install; the user adds groups after ours; Codex lists every handler
  as untrusted with the keys and hashes of its rule (codex_cli.trust_entries); the user answers
  the interactive Codex's "Hooks need review" prompt with "Trust all and continue" (driven
  through tmux); config.toml then holds exactly the rule's keys and hashes; install again keeps
  every handler trusted; an install into another folder makes only our handlers "modified";
  uninstall leaves the user's handlers trusted, at their keys. At each step `status --json` is
  compared with what Codex says: our handlers' trust, key and hash.
- An older Lumenbrook entry inside a group of the user's, everything trusted: install takes it
  out, and the handlers it names as moved are exactly those Codex no longer trusts.
- Claude Code: one headless turn over the settings.json install wrote beside the user's own
  settings and hook (see RealClaudeCode).

Keys: Codex on Linux names the file by its Linux path, the Windows tool by its Windows path
(Z:\\...); a key from `status --json` is compared as its path mapped through Wine's Z: drive plus
its exact <event>:<group>:<handler> suffix, and its hash exactly. So that the Windows tool finds
the trust Codex wrote, each entry is also given under its Windows key (add_windows_keys).

When the npm registry refuses the pinned versions, everything is skipped (exit 77) with npm's
answer; any other failure to install is a failure.

Usage: real_agents_test.py --wine-run tools/wine-run --bin <win64 build>/bin [test names]
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import agent_env  # noqa: E402
import claude_cli  # noqa: E402
import codex_cli  # noqa: E402
from agent_commands import CODEX, run_program, run_started, windows_path  # noqa: E402

AGENTS = os.path.join(ROOT, "build", "agents")
OPTIONS = argparse.Namespace()

# The user's own hooks. Their commands are inert on Linux: Codex runs trusted SessionStart
# handlers when its session starts.
USER_STOP = {"hooks": [{"type": "command", "command": "true stop-sound", "timeout": 7}]}
USER_START = {"matcher": "startup",
              "hooks": [{"type": "command", "command": "true load-notes", "statusMessage": "notes"},
                        {"type": "command", "command": "true second", "timeout": 2}]}
USER_TOOL = {"matcher": "Bash", "hooks": [{"type": "command", "command": "true audit", "timeout": 4}]}
# (Codex refuses a hooks.json with any top-level key besides "description" and "hooks".)
USER_GROUPS = {"description": "Ada's hooks", "hooks": {"Stop": [USER_STOP], "SessionStart": [USER_START],
                                        "PreToolUse": [USER_TOOL]}}
# Groups the user adds after ours once Lumenbrook is installed.
USER_LATER = {"Stop": {"hooks": [{"type": "command", "command": "true later-stop", "timeout": 5}]},
              "SessionStart": {"hooks": [{"type": "command", "command": "true later-start"}]}}


def rendered(doc):
    return json.dumps(doc, indent=2) + "\n"


def linux_path(path):
    """The Linux form of a Windows path on Wine's drive Z: (None for any other drive)."""
    if path[:3].upper() != "Z:\\":
        return None
    return "/" + path[3:].replace("\\", "/")


class Profile:
    """A temporary Windows user for lumenbrook_setup.exe, whose Linux folder is also the HOME
    of that user's Linux Codex or Claude Code (`agent`, the only one set up)."""

    def __init__(self, tmp, name, agent="codex"):
        self.agent = agent
        self.root = os.path.join(tmp, name)
        self.home = os.path.join(self.root, "Users", "Ada Lovelace")
        self.local = os.path.join(self.home, "AppData", "Local")
        self.dist = os.path.join(self.root, "dist")
        self.work = os.path.join(self.root, "project")  # the folder Codex runs in
        for d in (self.local, self.dist, self.work):
            os.makedirs(d)
        for exe in ("lumenbrook_setup.exe", "lumenbrook_hook.exe", "lumenbrook_hookw.exe"):
            shutil.copy(os.path.join(OPTIONS.bin, exe), self.dist)
        if agent == "codex":
            self.codex = codex_cli.Codex(OPTIONS.codex, self.home, self.work)
            self.hooks_json = os.path.join(self.codex.codex_home, "hooks.json")
            self.codex.write_config()
        else:
            self.claude = claude_cli.Claude(OPTIONS.claude, self.home, self.work)
            self.settings_json = os.path.join(self.home, ".claude", "settings.json")

    def setup(self, *args):
        """lumenbrook_setup.exe <args> as this user, for its agent: (exit status, stdout, stderr)."""
        cmd = [OPTIONS.wine_run, os.path.join(OPTIONS.bin, "lb_env_run.exe"),
               "USERPROFILE=" + windows_path(self.home), "LOCALAPPDATA=" + windows_path(self.local),
               "-CLAUDE_CONFIG_DIR", "-CODEX_HOME", "-LUMENBROOK_HOME", "--",
               windows_path(os.path.join(self.dist, "lumenbrook_setup.exe"))] + list(args) + ["--agent", self.agent]
        rc, out, err = run_started(lambda: run_program(cmd, b"", os.environ, stderr_apart=True),
                                   "lumenbrook_setup " + " ".join(args))
        return rc, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def install(self, *args):
        rc, out, err = self.setup("install", *args)
        if rc != 0:
            raise AssertionError("install %s: exit %d\n%s%s" % (" ".join(args), rc, out, err))
        return out

    def status_json(self):
        """`status --json`, parsed; or the reason it could not be read."""
        rc, out, err = self.setup("status", "--json")
        try:
            return json.loads(out)
        except ValueError:
            return "status --json: exit %d, not JSON:\n%s%s" % (rc, out, err)

    def doc(self):
        with open(self.hooks_json, "rb") as f:
            return json.loads(f.read().decode("utf-8"))

    def write_doc(self, doc):
        with open(self.hooks_json, "w", encoding="utf-8") as f:
            f.write(rendered(doc))


def toml_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def add_windows_keys(profile):
    """Appends to config.toml each trusted hash Codex wrote, again under the key of the same
    handler with the file's Windows path (Z:\\...), the one lumenbrook_setup, a Windows program,
    looks up (the Windows Codex, which does not run under Wine, is taken to key by its own
    absolute path of the file likewise). Codex's own entries stay as they are."""
    lines = []
    for key, digest in codex_cli.trusted_hashes(profile.codex.config_toml).items():
        path, suffix = codex_cli.split_key(key)
        if path.startswith("/"):
            lines.append("\n[hooks.state.%s]\ntrusted_hash = %s\n"
                         % (toml_string(windows_path(path) + ":" + suffix), toml_string(digest)))
    with open(profile.codex.config_toml, "a", encoding="utf-8") as f:
        f.write("".join(lines))


def snapshot(profile):
    """What Codex and status say now, with the file they were said of."""
    return {"raw": open(profile.hooks_json, "rb").read(), "codex": profile.codex.hooks(),
            "trusted": {k: v for k, v in codex_cli.trusted_hashes(profile.codex.config_toml).items()
                        if k.startswith("/")},  # Codex's own entries
            "status": profile.status_json()}


PARSE_ROWS = [("none", None), ("user_groups", rendered(USER_GROUPS)),
              ("byte_order_mark", "\ufeff" + rendered(USER_GROUPS))]


def parse_row(tmp, name, start):
    profile = Profile(tmp, "parse-" + name)
    try:
        if start is not None:
            os.makedirs(os.path.dirname(profile.hooks_json), exist_ok=True)
            with open(profile.hooks_json, "wb") as f:
                f.write(start.encode("utf-8"))
        profile.install()
        return {"raw": open(profile.hooks_json, "rb").read(), "codex": profile.codex.hooks()}
    finally:
        profile.codex.close()


def trust_story(tmp):
    """The trust story of the module docstring; a snapshot after each step."""
    p = Profile(tmp, "trust")
    steps = {}
    try:
        p.write_doc(USER_GROUPS)
        p.install()
        doc = p.doc()
        for event, group in USER_LATER.items():
            doc["hooks"][event].append(group)
        p.write_doc(doc)
        steps["installed"] = snapshot(p)
        expected = codex_cli.trust_entries(p.doc(), p.hooks_json)
        steps["prompt"] = p.codex.trust_all_in_tui(expected)
        add_windows_keys(p)
        steps["trusted"] = snapshot(p)
        p.install()
        steps["reinstalled"] = snapshot(p)
        # inside the profile, whose own ACL keeps others out: Wine keeps none of ours to check
        other = os.path.join(p.home, "Tools", "LB")
        p.install("--dir", windows_path(other))
        steps["moved"] = snapshot(p)
        rc, out, err = p.setup("uninstall", "--dir", windows_path(other))
        if rc != 0:
            raise AssertionError("uninstall: exit %d\n%s%s" % (rc, out, err))
        steps["uninstalled"] = snapshot(p)
        return steps
    finally:
        p.codex.close()


# An older Lumenbrook entry inside a group of the user's, between two handlers of theirs.
OLDER_INSIDE = {"hooks": {"Stop": [{"hooks": [
    {"type": "command", "command": "true before", "timeout": 5},
    {"type": "command", "timeout": 10,
     "command": '"C:\\Program Files\\Lumenbrook\\lumenbrook_hook.exe" codex Stop'},
    {"type": "command", "command": "true after", "timeout": 5}]}]}}


def older_entry_story(tmp):
    """The user trusted every handler, the older entry included; install takes the older entry
    out of their group. Returns install's output and what Codex says then."""
    p = Profile(tmp, "older")
    try:
        p.write_doc(OLDER_INSIDE)
        p.codex.trust_all_in_tui(codex_cli.trust_entries(OLDER_INSIDE, p.hooks_json))
        return {"install": p.install(), "codex": p.codex.hooks()}
    finally:
        p.codex.close()


def named_as_moved(output):
    """The trust keys install names as "<key> (was <key>)", the user's handlers that moved."""
    return [line.strip().split(" (was ", 1)[0] for line in output.splitlines()
            if line.startswith("    ") and " (was " in line]


def ours(command):
    return "lumenbrook_hook" in command.lower()


def setUpModule():
    install = subprocess.run(["bash", os.path.join(ROOT, "tools", "agents", "install")],
                             capture_output=True, text=True, timeout=600)
    if install.returncode == 3:
        raise unittest.SkipTest("the npm registry refused the pinned agent CLIs:\n" + install.stderr)
    if install.returncode != 0:
        raise AssertionError("tools/agents/install: exit %d\n%s" % (install.returncode, install.stderr))
    OPTIONS.codex = os.path.join(AGENTS, "node_modules", ".bin", "codex")
    OPTIONS.claude = os.path.join(AGENTS, "node_modules", "@anthropic-ai", "claude-code-linux-x64", "claude")


class RealCodex(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="lb-real-agents-"))
        # The rows have profiles of their own and run side by side; the trust story is one
        # sequence.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            story = pool.submit(trust_story, cls.tmp)
            older = pool.submit(older_entry_story, cls.tmp)
            rows = {name: pool.submit(parse_row, cls.tmp, name, start) for name, start in PARSE_ROWS}
            cls.rows = {name: cls.outcome(job) for name, job in rows.items()}
            cls.story, cls.older = (cls.outcome(job) for job in (story, older))

    @staticmethod
    def outcome(job):
        try:
            return job.result()
        except Exception as e:  # shown by the tests that use it
            return e

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def row(self, name):
        got = self.rows[name]
        if isinstance(got, Exception):
            raise got
        return got

    def step(self, name):
        if isinstance(self.story, Exception):
            raise self.story
        return self.story[name]

    # -- parsing --------------------------------------------------------------------------

    def check_codex_reads(self, name):
        got = self.row(name)
        path = os.path.join(self.tmp, "parse-" + name, "Users", "Ada Lovelace", ".codex", "hooks.json")
        codex = got["codex"]
        self.assertEqual(codex["warnings"], [], "Codex's warnings for the written file")
        self.assertEqual(codex["errors"], [])
        doc = json.loads(got["raw"].decode("utf-8"))
        listed = {h["key"]: h["currentHash"] for h in codex["hooks"]}
        self.assertEqual(listed, codex_cli.trust_entries(doc, path))
        commands = {h["command"] for h in codex["hooks"]}
        for event in CODEX:
            self.assertTrue(any(ours(c) and c.endswith(" codex " + event) for c in commands),
                            "Codex does not list our %s handler: %r" % (event, sorted(commands)))
        return got

    def test_codex_reads_the_written_file(self):
        for name in ("none", "user_groups"):
            with self.subTest(start=name):
                self.check_codex_reads(name)

    def test_codex_reads_the_file_that_began_with_a_byte_order_mark(self):
        got = self.check_codex_reads("byte_order_mark")
        self.assertFalse(got["raw"].startswith(b"\xef\xbb\xbf"))

    # -- trust ----------------------------------------------------------------------------

    def codex_view(self, step):
        return {h["key"]: h for h in self.step(step)["codex"]["hooks"]}

    def test_codex_computes_the_rule_keys_and_hashes(self):
        for step in ("installed", "trusted", "moved", "uninstalled"):
            with self.subTest(step=step):
                snap = self.step(step)
                self.assertEqual(snap["codex"]["warnings"], [])
                doc = json.loads(snap["raw"].decode("utf-8"))
                path = os.path.join(self.tmp, "trust", "Users", "Ada Lovelace", ".codex", "hooks.json")
                listed = {k: h["currentHash"] for k, h in self.codex_view(step).items()}
                self.assertEqual(listed, codex_cli.trust_entries(doc, path))

    def test_trust_all_writes_the_rule_hashes(self):
        before = self.codex_view("installed")
        self.assertEqual({h["trustStatus"] for h in before.values()}, {"untrusted"})
        self.assertIn("%d hooks are new or changed" % len(before), self.step("prompt"))
        trusted = self.step("trusted")
        self.assertEqual(trusted["trusted"], {k: h["currentHash"] for k, h in before.items()},
                         "config.toml's [hooks.state] after Trust all")
        self.assertEqual({k: h["trustStatus"] for k, h in self.codex_view("trusted").items()},
                         {k: "trusted" for k in before})

    def test_install_again_keeps_every_handler_trusted(self):
        self.assertEqual(self.step("reinstalled")["raw"], self.step("trusted")["raw"])
        self.assertEqual({k: h["trustStatus"] for k, h in self.codex_view("reinstalled").items()},
                         {k: "trusted" for k in self.codex_view("trusted")})

    def test_another_folder_changes_only_our_handlers(self):
        trusted = self.codex_view("trusted")
        moved = self.codex_view("moved")
        self.assertEqual(set(moved), set(trusted), "a handler moved to another key")
        for key, h in moved.items():
            with self.subTest(key=key):
                self.assertEqual(h["trustStatus"], "modified" if ours(h["command"]) else "trusted")
                if not ours(h["command"]):
                    self.assertEqual(h["command"], trusted[key]["command"])

    def test_uninstall_keeps_the_users_handlers_trusted(self):
        trusted = self.codex_view("trusted")
        users = {k: h["command"] for k, h in trusted.items() if not ours(h["command"])}
        after = self.codex_view("uninstalled")
        self.assertEqual({k: h["command"] for k, h in after.items()}, users,
                         "the user's handlers are not where they were")
        self.assertEqual({h["trustStatus"] for h in after.values()}, {"trusted"})

    def test_install_names_the_users_handlers_codex_no_longer_trusts(self):
        if isinstance(self.older, Exception):
            raise self.older
        codex = self.older["codex"]
        self.assertEqual(codex["warnings"], [])
        untrusted = {codex_cli.split_key(h["key"]) for h in codex["hooks"]
                     if not ours(h["command"]) and h["trustStatus"] != "trusted"}
        named = {codex_cli.split_key(k) for k in named_as_moved(self.older["install"])}
        self.assertEqual({suffix for _, suffix in untrusted}, {"stop:0:1"}, "Codex: %r" % codex["hooks"])
        self.assertEqual({(linux_path(path), suffix) for path, suffix in named}, untrusted,
                         "install said:\n" + self.older["install"])

    def test_status_reports_the_trust_codex_sees(self):
        want = {"installed": "untrusted", "trusted": "trusted", "reinstalled": "trusted",
                "moved": "changed"}
        for step, trust in want.items():
            with self.subTest(step=step):
                snap = self.step(step)
                self.assertIsInstance(snap["status"], dict, snap["status"])
                agents = [a for a in snap["status"]["agents"] if a["agent"] == "codex"]
                self.assertEqual(len(agents), 1)
                codex = {codex_cli.split_key(k)[1]: (k, h) for k, h in self.codex_view(step).items()
                         if ours(h["command"])}
                events = {e["event"]: e for e in agents[0]["events"]}
                self.assertEqual(set(events), set(CODEX))
                for event, e in events.items():
                    self.assertEqual(e["trust"], trust, event)
                    path, suffix = codex_cli.split_key(e["trust_key"])
                    self.assertIn(suffix, codex, "%s: Codex has no handler of ours at %s" % (event, suffix))
                    key, h = codex[suffix]
                    self.assertEqual(linux_path(path), codex_cli.split_key(key)[0], event)
                    self.assertEqual(e["trust_hash"], h["currentHash"], event)
                    if trust == "trusted":  # the hash that Codex wrote
                        self.assertEqual(e["trust_hash"], snap["trusted"].get(key), event)


# The events one headless turn fires, of those lumenbrook_setup registers for Claude Code.
CLAUDE_TURN = ("SessionStart", "UserPromptSubmit", "Stop", "SessionEnd")


class RealClaudeCode(unittest.TestCase):
    """One headless turn of the real Claude Code, against a stand-in of its model API, over the
    settings.json lumenbrook_setup wrote beside the user's own settings and hook. Our programs
    are Windows programs, which Linux cannot start: that Claude Code tried to start each one,
    with the arguments written (the exec form), shows that it read the file as written."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="lb-real-agents-"))
        p = Profile(cls.tmp, "claude", agent="claude-code")
        cls.marker = os.path.join(p.root, "user-hook-ran")
        os.makedirs(os.path.dirname(p.settings_json))
        user = {"model": "opus", "permissions": {"allow": ["Bash(git *)"]},
                "hooks": {"SessionStart": [{"hooks": [
                    {"type": "command", "command": "echo started >> '%s'" % cls.marker}]}]}}
        with open(p.settings_json, "w", encoding="utf-8") as f:
            f.write(rendered(user))
        p.install()
        with open(p.settings_json, encoding="utf-8") as f:
            cls.doc = json.load(f)
        refused = agent_env.RefusedPort()
        try:
            with claude_cli.MessagesStandIn() as api:
                cls.turn = p.claude.turn(api.url, refused.url)
        finally:
            refused.close()
        cls.runs = p.claude.hook_runs()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_the_turn_ends(self):
        rc, out, err = self.turn
        self.assertEqual((rc, out.strip()), (0, claude_cli.REPLY), err)

    def test_the_users_hook_runs(self):
        with open(self.marker) as f:
            self.assertEqual(f.read(), "started\n")
        self.assertIn("finished with status 0",
                      [outcome for event, _, _, outcome in self.runs if event == "SessionStart"])

    def test_claude_code_starts_our_program_as_written(self):
        for event in CLAUDE_TURN:
            with self.subTest(event=event):
                handlers = [h for g in self.doc["hooks"][event] for h in g["hooks"] if ours(h["command"])]
                self.assertEqual(len(handlers), 1)
                h = handlers[0]
                self.assertEqual(h["args"], [event], "not the exec form")
                line = " ".join([h["command"]] + h["args"])
                self.assertIn(line, [cmd for e, _, cmd, _ in self.runs if e == event],
                              "Claude Code's hook runs: %r" % self.runs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--bin", required=True)
    args, rest = ap.parse_known_args()
    OPTIONS.wine_run, OPTIONS.bin = args.wine_run, args.bin
    module = sys.modules[__name__]
    loader = unittest.defaultTestLoader  # names: RealCodex, RealCodex.test_..., as unittest takes them
    suite = loader.loadTestsFromNames(rest, module) if rest else loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    # Skipped, nothing failed: CTest's SKIP_RETURN_CODE, as the GoogleTest programs end.
    # (A skip in setUpClass counts no test run.)
    return 77 if result.skipped and len(result.skipped) >= result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
