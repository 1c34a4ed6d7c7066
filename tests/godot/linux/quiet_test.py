#!/usr/bin/env python3
"""The real Godot for Linux prints nothing of ours: the release zip's addon gives every Linux
Godot process the do-nothing library, which loads and stays silent.

The release staged by godot_release.py (the zip from this build's binaries, unpacked in the
Godot root's tmp/ folder), the real Godot 4 run there, each run with a user data folder of its
own:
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

Usage: quiet_test.py --bin <build>/bin [unittest arguments]
"""

import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import godot_release as gr  # noqa: E402
from godot_release import package  # noqa: E402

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
        cls.release = gr.Release(ARGS.bin, "quiet")
        cls.addClassCleanup(cls.release.close)
        cls.work = cls.release.dir
        # The demo as its own project, beside the app's (as a user opens it from the zip).
        cls.demo = cls.release.project("demo", {
            "export_presets.cfg": EXPORT_PRESETS % {
                "template": cls.release.inside(os.path.join(cls.work, TEMPLATE))},
            "lb_probe.gd": PROBE,
        })
        # An app's project with the zip unpacked at its root, as the README says.
        cls.unpacked = os.path.join(cls.work, "app")
        shutil.copytree(cls.release.unpacked, cls.unpacked)
        with open(os.path.join(cls.unpacked, "project.godot"), "w") as f:
            f.write('config_version=5\n\n[application]\n\nconfig/name="An app"\n')
        os.makedirs(os.path.join(cls.work, "out"))

    def inside(self, path):
        return self.release.inside(path)

    def godot(self, project, *args):
        """Runs the real Godot on project with args; returns its output without the loader's
        trace, after checking the exit status, that no line of ours or error appears, and that
        the Linux library was initialised."""
        rc, output = self.release.godot(project, ["--headless"] + list(args),
                                        env={"LD_DEBUG": "files"}, timeout=240)
        lines = output.splitlines()
        trace = [l for l in lines if LD_LINE.match(l)]
        said = [l for l in lines if not LD_LINE.match(l)]
        shown = "\n".join(said)
        self.assertEqual(rc, 0, "godot %s exited %d:\n%s" % (args, rc, shown))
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
        listed = gr.extension_list(self.demo)
        self.assertTrue(listed is not None, "the editor wrote no extension_list.cfg")
        self.assertIn(gr.GDEXTENSION, listed)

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
        folder = gr.godot_windows()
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
    ARGS, argv = gr.command_line()
    result = unittest.main(argv=argv, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(gr.SKIP if result.skipped and result.testsRun <= len(result.skipped) else 0)
