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

Staging, as a user gets the demo (godot_release.py): the release zip is built from this build's
binaries (tools/package.py) and unpacked under the Linux Godot root's /tmp, its demo copied; the
test autoload lb_report.gd is added (it writes the published variables to a file the
probe and this driver read: the one seam, the product's files stay as shipped); the Linux
editor's import (--headless --editor --quit) writes .godot/extension_list.cfg,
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
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import godot_release as gr  # noqa: E402
from godot_release import package  # noqa: E402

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


def godot_windows():
    folder = gr.godot_windows()
    for name in (TEMPLATE + ".exe", EDITOR + ".exe"):
        if not os.path.isfile(os.path.join(folder, name)):
            gr.skip("no Godot for Windows at %s (%s missing; set LUMENBROOK_GODOT_WINDOWS, or "
                    "build it with its recipe/build.sh)" % (folder, name))
    return folder


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Stage:
    """The demo project as the release zip gives it, staged and imported."""

    def __init__(self, bin_dir, name):
        self.release = gr.Release(bin_dir, "win-" + name)
        self.base = self.release.dir
        self.project = self.release.project(
            "demo", {"lb_report.gd": gr.read(os.path.join(HERE, "lb_report.gd"))},
            autoloads=['LbReport="*res://lb_report.gd"'])
        self.report = os.path.join(self.base, "report.txt")
        self.linux_import()

    def linux_import(self):
        t = time.monotonic()
        rc, output = self.release.editor_import(self.project, timeout=300)
        listed = gr.extension_list(self.project)
        if rc != 0 or listed is None:
            print(output)
            raise SystemExit("the Linux editor's import wrote no extension_list.cfg")
        assert gr.GDEXTENSION in listed
        print("staged %s (Linux import %.1f s)" % (self.project, time.monotonic() - t))

    def add_program(self, folder, exe):
        shutil.copy(os.path.join(folder, exe + ".exe"), self.project)

    def remove(self):
        self.release.close()


class Run:
    """One Windows program under Wine, its output gathered by threads."""

    def __init__(self, args, cwd, env=None, lines=None, wine=True):
        """`args` run under tools/wine-run, or as given with wine=False."""
        self.lines = lines  # called with each stdout line, when given
        self.p = subprocess.Popen(([ARGS.wine_run] if wine else []) + args, cwd=cwd, env=env,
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


def godot_run(stage, args):
    """Godot for Windows under Wine in the project's folder, under the real Godot's CPU limit,
    with no LUMENBROOK_ variable of the test's own environment."""
    env = dict(os.environ, LB_GODOT_REPORT=wine_path(stage.report))
    for k in list(env):
        if k.startswith("LUMENBROOK_"):
            del env[k]
    argv, env = gr.limited([ARGS.wine_run] + args, env)
    return Run(argv, stage.project, env=env, wine=False)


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
    game = godot_run(stage, args)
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
        run = godot_run(stage, [EDITOR + ".exe", "--headless", "--editor", "--quit", "--path",
                                wine_path(stage.project)])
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
    run = godot_run(stage, [EDITOR + ".exe", "--path", wine_path(stage.project),
                            "--rendering-driver", "opengl3"])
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
    gr.root_or_skip()
    t = time.monotonic()
    stage = Stage(ARGS.bin, ARGS.scenario)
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
