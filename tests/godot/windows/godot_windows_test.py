#!/usr/bin/env python3
"""The release zip's demo project and DLL in the real Godot 4.6.3 for Windows, under Wine.

    godot_windows_test.py --bin <build>/bin --probe <lb_godot_windows_probe.exe>
                          --wine-run tools/wine-run <scenario>

Scenarios (each runs a fresh Godot process, the editor's two):
  desk           the demo as an exported debug game (the template build), beside
                 lb_godot_windows_probe.exe in the same Wine desktop: styles and z-order against
                 the probe's foreign window, click-through under the moving cursor, idle seconds,
                 the step-back under a full-screen window, lock and unlock
  snapshot       the same game started with --lumenbrook-snapshot
  embedded       the same game started with --wid <a window of the probe>
  editor         the editor build, --headless --editor --quit, twice
  editor_game    the editor build running the project without -e, as F5 does

Staging, as a user gets the demo: the release zip is built from this build's binaries
(tools/package.py) and its lumenbrook/godot-demo folder unpacked under the Linux Godot root's
/tmp; the test autoload lb_report.gd is added (it writes the published variables to a file the
probe and this driver read: the one seam, the product's files stay as shipped); the Linux
editor's import (tools/godot-linux --headless --editor --quit) writes .godot/extension_list.cfg,
the only list of extensions an export template loads; the template program is copied into the
project folder, since that build runs the project beside its own .exe and refuses --path.

Godot is started as its .exe itself, not through the .console.exe twin: under Wine a program of
the GUI subsystem writes to the standard output and error it was given, so the output arrives
all the same, while the twin now and then stayed behind, waiting, after Godot had exited (seen
twice in CTest runs with a fresh prefix: the twin alive minutes after the .exe it started was
gone, as when a Wine service started meanwhile keeps the twin's pipe open).

The Windows build of Godot is found in LUMENBROOK_GODOT_WINDOWS (default ../shared/godot beside
the clone; how to build it: the README.md and recipe/build.sh that come with it). Without it, or
without the Linux Godot root (tools/godot-root), the test says so and exits 77 (skipped).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import package  # noqa: E402

SKIP = 77
TEMPLATE = "godot.windows.template_debug.x86_64"
EDITOR = "godot.windows.editor.x86_64"
PREFIX = "Lumenbrook native: "

# The lines of ours each run may write (the docs' table), without the prefix. Wine 8 has no
# Per-Monitor V2 context, so every served game writes the DPI line.
DPI = "Per-Monitor V2 DPI could not be set (87)"
HELD = "another app is full screen: nothing on top, the overlay draws nothing"
RELEASED = "no app full screen: on top and the overlay as asked"
SNAPSHOT = "snapshot mode: no window is shown, nothing activates"
EMBEDDED = ("game embedded in the editor's Game view (Engine.is_embedded_in_editor): the "
            "extension leaves every window alone; for desk windows switch embedding off (Game "
            "view: Embed Game on Next Play) and run again")


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def godot_windows():
    folder = os.environ.get("LUMENBROOK_GODOT_WINDOWS") or os.path.join(ROOT, "..", "shared",
                                                                        "godot")
    folder = os.path.abspath(folder)
    for name in (TEMPLATE + ".exe", EDITOR + ".exe"):
        if not os.path.isfile(os.path.join(folder, name)):
            skip("no Godot for Windows at %s (%s missing; set LUMENBROOK_GODOT_WINDOWS, or "
                 "build it with its recipe/build.sh)" % (folder, name))
    return folder


def godot_root():
    r = subprocess.run([os.path.join(ROOT, "tools", "godot-root"), "--check"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        skip("no Linux Godot root for the import (tools/godot-root): " + r.stderr.strip())
    return r.stdout.strip()


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Stage:
    """The demo project as the release zip gives it, staged and imported."""

    def __init__(self, bin_dir, root, name):
        self.base = tempfile.mkdtemp(prefix="lb-godot-win-%s-" % name, dir=os.path.join(root, "tmp"))
        self.root = root
        zip_path = package.build(bin_dir, os.path.join(self.base, "dist"))
        with zipfile.ZipFile(zip_path) as z:
            for n in z.namelist():
                if n.startswith(package.DEMO + "/"):
                    z.extract(n, os.path.join(self.base, "zip"))
        self.project = os.path.join(self.base, "demo")
        shutil.move(os.path.join(self.base, "zip", package.DEMO), self.project)
        shutil.copy(os.path.join(HERE, "lb_report.gd"), self.project)
        settings = os.path.join(self.project, "project.godot")
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        line = 'Lumenbrook="*res://addons/lumenbrook_windows/lumenbrook_windows.gd"\n'
        assert line in text, "the demo's autoload line moved"
        with open(settings, "w", encoding="utf-8") as f:
            f.write(text.replace(line, line + 'LbReport="*res://lb_report.gd"\n'))
        self.report = os.path.join(self.base, "report.txt")
        self.linux_import()

    def linux_import(self):
        home = "/" + os.path.relpath(os.path.join(self.base, "home"), self.root)
        os.makedirs(os.path.join(self.base, "home"))
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                   XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache")
        t = time.monotonic()
        r = subprocess.run([os.path.join(ROOT, "tools", "godot-linux"), "--headless", "--editor",
                            "--quit"], cwd=self.project, env=env, capture_output=True, text=True,
                           timeout=300)
        listed = os.path.join(self.project, ".godot", "extension_list.cfg")
        if r.returncode != 0 or not os.path.isfile(listed):
            print(r.stdout, r.stderr)
            raise SystemExit("the Linux editor's import wrote no extension_list.cfg")
        with open(listed, encoding="utf-8") as f:
            assert "res://addons/lumenbrook_windows/lumenbrook_windows.gdextension" in f.read()
        print("staged %s (Linux import %.1f s)" % (self.project, time.monotonic() - t))

    def add_program(self, folder, exe):
        shutil.copy(os.path.join(folder, exe + ".exe"), self.project)

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class Run:
    """One Windows program under Wine, its output gathered by threads."""

    def __init__(self, args, cwd, env=None, lines=None):
        self.lines = lines  # called with each stdout line, when given
        self.p = subprocess.Popen([ARGS.wine_run] + args, cwd=cwd, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, errors="replace")
        self.out, self.err = [], []
        self.threads = [threading.Thread(target=self._read, args=(self.p.stdout, self.out, True)),
                        threading.Thread(target=self._read, args=(self.p.stderr, self.err, False))]
        for t in self.threads:
            t.start()

    def _read(self, stream, into, is_out):
        for line in stream:
            into.append(line.rstrip("\r\n"))
            if is_out and self.lines:
                self.lines(into[-1])

    def wait(self, timeout):
        try:
            rc = self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            rc = self.p.wait()
            print("(killed after %d s)" % timeout)
        for t in self.threads:
            t.join(10)
        return rc


def godot_env(stage):
    env = dict(os.environ, LB_GODOT_REPORT=wine_path(stage.report))
    for k in list(env):
        if k.startswith("LUMENBROOK_"):
            del env[k]
    return env


def our_lines(run):
    """Each line of ours in Godot's output: on stderr as written, and in Godot's log (its stderr)
    as "WARNING: ..." or "ERROR: ...". Returns (raw, logged) lists."""
    raw, logged = [], []
    for line in run.out + run.err:
        if line.startswith(PREFIX):
            raw.append(line[len(PREFIX):])
        m = re.match(r"^(WARNING|ERROR): " + PREFIX + "(.*)$", line)
        if m:
            logged.append((m.group(1), m.group(2)))
        elif PREFIX in line and not line.startswith(PREFIX):
            raw.append("(elsewhere) " + line)
    return raw, logged


class Checks:
    def __init__(self):
        self.failed = 0

    def __call__(self, ok, what):
        print("%s: %s" % ("ok" if ok else "FAILED", what))
        if not ok:
            self.failed += 1
        return ok

    def lines(self, run, raw_want, logged_want):
        raw, logged = our_lines(run)
        self(raw == raw_want, "our lines on stderr: %r (want %r)" % (raw, raw_want))
        self(logged == logged_want, "our lines in Godot's log: %r (want %r)" % (logged, logged_want))


def dump(name, run):
    print("--- %s stdout" % name)
    print("\n".join(run.out))
    print("--- %s stderr (without Wine's ALSA lines)" % name)
    print("\n".join(l for l in run.err if "ALSA" not in l and "alsa" not in l))


def game_with_probe(stage, scenario, godot_args, check):
    """Starts the probe, then the template game once the probe is ready; the probe checks from
    outside; then the game is told to quit."""
    stage.add_program(ARGS.godot, TEMPLATE)
    ready = threading.Event()
    ready_line = []

    def on_line(line):
        print("probe| " + line, flush=True)
        if line.startswith("ready"):
            ready_line.append(line)
            ready.set()

    probe = Run([ARGS.probe, scenario, wine_path(stage.report)], stage.base, lines=on_line)
    if not ready.wait(60):
        probe.wait(5)
        dump("probe", probe)
        raise SystemExit("the probe never got ready")
    args = [TEMPLATE + ".exe", "--rendering-driver", "opengl3"]
    words = ready_line[0].split()
    args += [a.replace("{handle}", words[1] if len(words) > 1 else "") for a in godot_args]
    t = time.monotonic()
    game = Run(args, stage.project, env=godot_env(stage))
    probe_rc = probe.wait(240)
    open(stage.report + ".quit", "w").close()
    game_rc = game.wait(60)
    print("game ran %.1f s" % (time.monotonic() - t))
    dump("game", game)
    check(probe_rc == 0 and "probe: passed" in probe.out, "the probe's checks passed")
    check(game_rc == 0, "the game quit with status 0 (status %s)" % game_rc)
    return game


def scenario_desk(stage, check):
    game = game_with_probe(stage, "desk", [], check)
    check.lines(game, [DPI, HELD, RELEASED],
                [("ERROR", DPI), ("WARNING", HELD), ("WARNING", RELEASED)])


def scenario_snapshot(stage, check):
    game = game_with_probe(stage, "snapshot", ["--lumenbrook-snapshot"], check)
    check.lines(game, [DPI, SNAPSHOT], [("ERROR", DPI), ("WARNING", SNAPSHOT)])


def scenario_embedded(stage, check):
    game = game_with_probe(stage, "embedded", ["--wid", "{handle}"], check)
    check.lines(game, [EMBEDDED], [("WARNING", EMBEDDED)])


def copies_while_running(run, bin_dir):
    """The library copies Godot loads (it loads "~<library>" beside each library and deletes
    it at exit), seen while the run lasts."""
    seen = set()
    while run.p.poll() is None:
        try:
            seen.update(f for f in os.listdir(bin_dir) if f.startswith("~"))
        except OSError:
            pass
        time.sleep(0.05)
    return sorted(seen)


def editor_errors(run):
    return [l for l in run.out + run.err if l.startswith("ERROR")]


def scenario_editor(stage, check):
    stage.add_program(ARGS.godot, EDITOR)
    bin_dir = os.path.join(stage.project, "addons", "lumenbrook_windows", "bin")
    for n in (1, 2):
        run = Run([EDITOR + ".exe", "--headless", "--editor", "--quit", "--path",
                   wine_path(stage.project)], stage.project, env=godot_env(stage))
        copies = copies_while_running(run, bin_dir)
        rc = run.wait(240)
        dump("editor run %d" % n, run)
        check(rc == 0, "editor run %d: status 0 (%s)" % (n, rc))
        raw, logged = our_lines(run)
        check(raw == [] and logged == [], "editor run %d: no line of ours" % n)
        check(editor_errors(run) == [], "editor run %d: no error" % n)
        report = [l.rstrip() for l in run.out if l.startswith("LB_REPORT editor")]
        check(report == ["LB_REPORT editor"],
              "editor run %d: the editor's process has no LUMENBROOK_ variable (%r)" % (n, report))
        check(copies == ["~" + package.EDITOR_DLL],
              "editor run %d: the editor loaded its own library, not the game's (%r)" % (n, copies))


def scenario_editor_game(stage, check):
    stage.add_program(ARGS.godot, EDITOR)
    run = Run([EDITOR + ".exe", "--path", wine_path(stage.project), "--rendering-driver",
               "opengl3"], stage.project, env=godot_env(stage))
    bin_dir = os.path.join(stage.project, "addons", "lumenbrook_windows", "bin")
    state = None
    seen = set()
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and run.p.poll() is None:
        seen.update(f for f in os.listdir(bin_dir) if f.startswith("~"))
        try:
            with open(stage.report, encoding="utf-8") as f:
                found = [l for l in f.read().splitlines()
                         if l.startswith("LUMENBROOK_NATIVE_STATE=")]
            if found:
                state = found[0].split("=", 1)[1]
                break
        except OSError:
            pass
        time.sleep(0.05)
    time.sleep(1)
    open(stage.report + ".quit", "w").close()
    rc = run.wait(60)
    dump("editor running the game", run)
    check(state == "active " + ARGS.version, "LUMENBROOK_NATIVE_STATE is %r" % state)
    check(rc == 0, "status 0 (%s)" % rc)
    # Only the editor itself loads a "~" copy; a game loads the library in place. "active" is
    # the game's library: the editor's writes no variable at all.
    check(seen == set(), "no library copy made (%r)" % sorted(seen))
    check.lines(run, [DPI], [("ERROR", DPI)])


SCENARIOS = {"desk": scenario_desk, "snapshot": scenario_snapshot, "embedded": scenario_embedded,
             "editor": scenario_editor, "editor_game": scenario_editor_game}

ARGS = None


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the staged folder")
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ARGS = ap.parse_args()
    ARGS.wine_run, ARGS.probe = os.path.abspath(ARGS.wine_run), os.path.abspath(ARGS.probe)
    ARGS.godot = godot_windows()
    ARGS.version = package.version()
    root = godot_root()
    t = time.monotonic()
    stage = Stage(ARGS.bin, root, ARGS.scenario)
    check = Checks()
    try:
        SCENARIOS[ARGS.scenario](stage, check)
    finally:
        if not ARGS.keep:
            stage.remove()
    print("%s: %d failed, %.1f s" % (ARGS.scenario, check.failed, time.monotonic() - t))
    if check.failed == 0:
        print("end of godot.windows.%s: passed" % ARGS.scenario)
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
