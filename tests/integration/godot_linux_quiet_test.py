#!/usr/bin/env python3
"""The real Godot for Linux prints nothing of ours: the release zip's addon gives every Linux
Godot process the do-nothing library, which loads and stays silent.

Builds the zip from this build's binaries (tools/package.py) and unpacks it in the Godot root's
tmp/ folder (tools/godot-root), then runs the real Godot 4 there (tools/godot-linux), each run
with a user data folder of its own:
- the demo project: the editor's --headless --editor --quit twice (the first imports and writes
  .godot/, the second starts from there), the game as the editor's F5 runs it (Debian's Godot is
  an editor build, so this process has the editor_runtime tag), --export-pack for a Linux and a
  Windows preset (no export templates needed), and an export runner's --export-debug of a
  Windows game with the Windows template of Godot's Windows build (LUMENBROOK_GODOT_WINDOWS,
  default ../shared/godot beside the clone; skipped without it): Godot copies the extension DLL,
  and only it, beside the game;
- an app's project with the zip unpacked at its root, as the README says: the editor once;
- a probe script in the demo: native_state() is "" on Linux.
Each run exits 0 and prints no error, no warning and no line naming GDExtension or lumenbrook;
the dynamic loader's trace (LD_DEBUG=files) shows the Linux library being initialised, so the
silence is the library's and not a skipped extension's.

Exits 77 (skipped) when this machine has no Godot root.

Usage: godot_linux_quiet_test.py --bin <build>/bin [unittest arguments]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import package  # noqa: E402

GODOT_ROOT = os.path.join(ROOT, "tools", "godot-root")
GODOT_LINUX = os.path.join(ROOT, "tools", "godot-linux")
SKIPPED = 77
ARGS = None  # --bin, read before unittest sees the command line

# The presets written into the demo's copy: an export runner on Linux exports for both platforms.
# The Windows game takes its template from the Windows build of Godot, copied to TEMPLATE.
TEMPLATE = "godot.windows.template_debug.x86_64.exe"
EXPORT_PRESETS = """[preset.0]

name="Linux"
platform="Linux"
runnable=true
export_filter="all_resources"
include_filter=""
exclude_filter=""
export_path="../out/demo.x86_64"

[preset.0.options]

binary_format/architecture="x86_64"

[preset.1]

name="Windows"
platform="Windows Desktop"
runnable=true
export_filter="all_resources"
include_filter=""
exclude_filter=""
export_path="../out/demo.exe"

[preset.1.options]

binary_format/architecture="x86_64"

[preset.2]

name="Windows game"
platform="Windows Desktop"
runnable=false
export_filter="all_resources"
include_filter=""
exclude_filter=""
export_path="../out/game/demo.exe"

[preset.2.options]

custom_template/debug="%(template)s"
custom_template/release="%(template)s"
binary_format/architecture="x86_64"
binary_format/embed_pck=false
application/modify_resources=false
"""

# Prints what the API script says, then quits (run with -s).
PROBE = """extends SceneTree

func _initialize() -> void:
	var api := LumenbrookWindows.new()
	print("native_state=[%s] native_version=[%s]" % [api.native_state(), api.native_version()])
	api.free()
	quit()
"""

LD_LINE = re.compile(r"^\s*\d+:\s")  # the dynamic loader's trace
PROGRESS = re.compile(r"^(\x1b\[[0-9;]*m)*\[\s*(\d+%|DONE)\s*\]")  # the editor's progress lines
OURS = re.compile(r"gdextension|lumenbrook|ERROR|WARNING|SCRIPT ERROR", re.I)


class LinuxGodot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        check = subprocess.run([GODOT_ROOT, "--check"], capture_output=True, text=True)
        if check.returncode != 0:
            raise unittest.SkipTest(check.stderr.strip() or "no Godot root")
        cls.root = check.stdout.strip()
        os.makedirs(os.path.join(cls.root, "tmp"), exist_ok=True)
        cls.work = tempfile.mkdtemp(prefix="lb-quiet-", dir=os.path.join(cls.root, "tmp"))
        zip_path = package.build(ARGS.bin, os.path.join(cls.work, "dist"))
        cls.unpacked = os.path.join(cls.work, "app")
        os.makedirs(cls.unpacked)
        with open(os.path.join(cls.unpacked, "project.godot"), "w") as f:
            f.write('config_version=5\n\n[application]\n\nconfig/name="An app"\n')
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(cls.unpacked)
        # The demo as its own project, beside the app's (as a user opens it from the zip).
        cls.demo = os.path.join(cls.work, "demo")
        shutil.copytree(os.path.join(cls.unpacked, package.DEMO), cls.demo)
        with open(os.path.join(cls.demo, "export_presets.cfg"), "w") as f:
            f.write(EXPORT_PRESETS % {"template": cls.inside_root(os.path.join(cls.work, TEMPLATE))})
        with open(os.path.join(cls.demo, "lb_probe.gd"), "w") as f:
            f.write(PROBE)
        os.makedirs(os.path.join(cls.work, "out"))
        cls.runs = 0

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def inside_root(cls, path):
        """The root's own name for a path below it."""
        return "/" + os.path.relpath(path, cls.root)

    def inside(self, path):
        return self.inside_root(path)

    def godot(self, project, *args):
        """Runs the real Godot on project with args; returns its output without the loader's
        trace, after checking the exit status, that no line of ours or error appears, and that
        the Linux library was initialised."""
        type(self).runs += 1
        home = os.path.join(self.work, "home%d" % self.runs)
        os.makedirs(home)
        h = self.inside(home)
        env = dict(os.environ, HOME=h, XDG_CONFIG_HOME=h + "/.config", XDG_DATA_HOME=h + "/.local",
                   XDG_CACHE_HOME=h + "/.cache", LD_DEBUG="files")
        env.pop("DISPLAY", None)
        cmd = [GODOT_LINUX, "--headless", "--path", self.inside(project)] + list(args)
        p = subprocess.run(cmd, cwd=self.work, env=env, capture_output=True, text=True,
                           errors="replace", timeout=240)
        lines = (p.stdout + p.stderr).splitlines()
        trace = [l for l in lines if LD_LINE.match(l)]
        said = [l for l in lines if not LD_LINE.match(l)]
        shown = "\n".join(said)
        self.assertEqual(p.returncode, 0, "godot %s exited %d:\n%s" % (args, p.returncode, shown))
        ours = [l for l in said if OURS.search(l) and not PROGRESS.match(l)]
        self.assertEqual(ours, [], "godot %s printed:\n%s" % (args, shown))
        lib = package.LINUX_STUBS["x86_64"]
        self.assertTrue(any("calling init:" in l and l.endswith("/bin/" + lib) for l in trace),
                        "godot %s did not initialise %s" % (args, lib))
        return said

    def test_demo_editor_twice(self):
        for n in (1, 2):
            with self.subTest(run=n):
                self.godot(self.demo, "--editor", "--quit")
        listed = os.path.join(self.demo, ".godot", "extension_list.cfg")
        self.assertTrue(os.path.isfile(listed), "the editor wrote no extension_list.cfg")
        with open(listed) as f:
            self.assertIn("res://addons/lumenbrook_windows/lumenbrook_windows.gdextension", f.read())

    def test_demo_game_and_exports(self):
        self.godot(self.demo, "--editor", "--quit")  # the import a game run starts from
        self.godot(self.demo, "--quit-after", "30")
        for preset in ("Linux", "Windows"):
            with self.subTest(preset=preset):
                pck = os.path.join(self.work, "out", preset + ".pck")
                self.godot(self.demo, "--export-pack", preset, self.inside(pck))
                self.assertTrue(os.path.isfile(pck) and os.path.getsize(pck) > 0,
                                "no %s pack" % preset)
        said = self.godot(self.demo, "-s", "res://lb_probe.gd")
        self.assertIn("native_state=[] native_version=[]", said)

    def test_windows_game_exported_on_linux(self):
        folder = os.environ.get("LUMENBROOK_GODOT_WINDOWS") or os.path.join(ROOT, "..", "shared",
                                                                            "godot")
        if not os.path.isfile(os.path.join(folder, TEMPLATE)):
            self.skipTest("no Windows build of Godot in %s (LUMENBROOK_GODOT_WINDOWS)" % folder)
        shutil.copyfile(os.path.join(folder, TEMPLATE), os.path.join(self.work, TEMPLATE))
        self.godot(self.demo, "--editor", "--quit")
        game = os.path.join(self.work, "out", "game")
        os.makedirs(game)
        self.godot(self.demo, "--export-debug", "Windows game", self.inside(game) + "/demo.exe")
        self.assertEqual(sorted(os.listdir(game)), sorted(["demo.exe", "demo.pck", package.DLL]),
                         "the exported Windows game's folder")
        with open(os.path.join(game, package.DLL), "rb") as a, \
                open(os.path.join(ARGS.bin, package.DLL), "rb") as b:
            self.assertTrue(a.read() == b.read(), "the exported %s differs" % package.DLL)

    def test_app_project_editor(self):
        self.godot(self.unpacked, "--editor", "--quit")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ARGS, rest = ap.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped and result.testsRun <= len(result.skipped) else 0)
