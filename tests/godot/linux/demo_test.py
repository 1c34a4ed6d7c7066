#!/usr/bin/env python3
"""The release's demo project and shipped examples in the real Godot for Linux, in one copy of
the demo (with this folder's watch.gd and desk_scene.tscn added): the editor's scan, twice; the
demo's main scene run with windows (Xvfb in the Godot root); the example desk_scene.gd as the
main scene (desk_scene.tscn) with both autoloads (the API script as Lumenbrook, the example
event_endpoint.gd as LumenbrookEvents). Each run ends without a script error and prints no
message of ours; watch.gd, a further autoload, reports the windows and texts each scene made.

    demo_test.py --bin build/win64/bin      (exit 77: no Godot root on this machine)
"""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import godot_release as gr  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OVERLAY_TITLE = "Lumenbrook \u00b7 overlay"
WATCH = 'LumenbrookWatch="*res://lumenbrook_test/watch.gd"'


def reports(output):
    return [json.loads(line[len("LBWATCH "):]) for line in output.splitlines()
            if line.startswith("LBWATCH ")]



def numbers(line):
    """The coordinates of a "<handle> poly x y ..." line, as (x, y) pairs."""
    values = [float(v) for v in line.split()[2:]]
    return list(zip(values[0::2], values[1::2]))


class Demo(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        """One copy of the demo, scanned by the editor twice; the runs use it after that (the
        scenes and autoloads they add need no new import)."""
        cls.release = gr.Release(ARGS.bin, "demo")
        cls.addClassCleanup(cls.release.close)
        cls.project = cls.release.project("demo", {
            "lumenbrook_test/watch.gd": gr.read(os.path.join(HERE, "watch.gd")),
            "lumenbrook_test/desk_scene.tscn": gr.read(os.path.join(HERE, "desk_scene.tscn")),
        })
        cls.scans = []
        for n in (1, 2):
            rc, output = cls.release.editor_import(cls.project)
            cls.scans.append((rc, output, gr.extension_list(cls.project)))

    def run_clean(self, what, args, **kw):
        rc, output = self.release.godot(self.project, args, **kw)
        tail = "\n".join(output.splitlines()[-30:])
        with self.subTest(run=what):
            self.assertEqual(gr.problems_of_ours(output), [], "Godot's messages of ours")
            self.assertEqual(rc, 0, "exit status\n" + tail)
        return output

    def test_editor_scans_the_demo_twice(self):
        for n, (rc, output, listed) in enumerate(self.scans, 1):
            with self.subTest(scan=n):
                self.assertEqual(gr.problems_of_ours(output), [], "Godot's messages of ours")
                self.assertEqual(rc, 0, "exit status\n" + output[-3000:])
                self.assertIsNotNone(listed, "no .godot/extension_list.cfg")
                self.assertIn(gr.GDEXTENSION, (listed or "").split())

    def test_demo_runs(self):
        self.release.configure(self.project, autoloads=[WATCH])
        output = self.run_clean("the demo", [], display=True)
        seen = reports(output)
        self.assertEqual(len(seen), 1, "watch.gd's reports:\n" + output[-3000:])
        seen = seen[0]
        windows = {w["title"]: w for w in seen["windows"]}
        self.assertEqual(sorted(windows), sorted(["Lumenbrook desk: frame",
                                                  "Lumenbrook desk: listed", OVERLAY_TITLE]))
        handles = set()
        for title, w in windows.items():
            with self.subTest(window=title):
                self.assertFalse(w["embedded"], "embedded")
                self.assertNotIn(w["handle"], (0, seen["main"]), "handle")
                handles.add(w["handle"])
        self.assertEqual(len(handles), 3, "three handles")
        frame = windows["Lumenbrook desk: frame"]["handle"]
        listed = windows["Lumenbrook desk: listed"]["handle"]
        self.assertEqual(seen["on_top"], "%d" % listed, "LUMENBROOK_WIN_ON_TOP")
        self.assertEqual(seen["passthrough"].split("\n"), [
            "%d poly 20.0 20.0 460.0 20.0 460.0 300.0 20.0 300.0 20.0 20.0 240.0 70.0 "
            "130.0 250.0 350.0 250.0 240.0 70.0" % frame,
            "%d catch" % listed], "LUMENBROOK_WIN_PASSTHROUGH")

    def test_desk_scene_runs_as_main_scene(self):
        self.release.configure(
            self.project, main_scene="res://lumenbrook_test/desk_scene.tscn", autoloads=[
                'LumenbrookEvents="*res://addons/lumenbrook_windows/examples/event_endpoint.gd"',
                WATCH])
        port = gr.free_port()
        output = self.run_clean("desk_scene.gd", [], display=True, env={
            "LUMENBROOK_EVENT_URL": "http://127.0.0.1:%d/event" % port})
        main_line = re.search(r"^main window HWND (\d+), extension $", output, re.M)
        self.assertTrue(main_line, "desk_scene.gd's first line:\n" + output[-3000:])
        main = int(main_line.group(1))
        seen = reports(output)
        self.assertEqual([s["moment"] for s in seen], ["first", "bubble shown"])
        for s in seen:
            with self.subTest(moment=s["moment"]):
                self.assertEqual(s["main"], main)
                self.assertNotEqual(main, 0)
                self.assertEqual([(w["title"], w["embedded"], w["handle"] != 0)
                                  for w in s["windows"]], [(OVERLAY_TITLE, False, True)])
                self.assertEqual(s["on_top"], "%d" % main, "the main window is listed")
        pet = seen[0]["passthrough"]
        self.assertTrue(pet.startswith("%d poly " % main), pet)
        xs, ys = zip(*numbers(pet))
        # The pet: a 64 x 48 opaque texture centred at (100, 80).
        for have, want in ((min(xs), 68), (max(xs), 132), (min(ys), 56), (max(ys), 104)):
            self.assertLessEqual(abs(have - want), 1, "the pet's outline %s" % pet)
        self.assertEqual(seen[1]["passthrough"],
                         "%d poly 200.0 20.0 320.0 20.0 320.0 70.0 200.0 70.0" % main,
                         "the bubble's rectangle")


if __name__ == "__main__":
    ARGS, argv = gr.command_line()
    unittest.main(argv=argv)
