#!/usr/bin/env python3
"""The release's API script (addons/lumenbrook_windows/lumenbrook_windows.gd) in the real Godot
for Linux with an X server (Xvfb in the Godot root): api_test.gd runs in a copy of the release's
demo project, with the demo's autoload, after the editor's import.

    api_test.py --bin build/win64/bin      (exit 77: no Godot root on this machine)
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import godot_release as gr  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class ApiScript(unittest.TestCase):
    maxDiff = None

    def test_api_script(self):
        with gr.Release(ARGS.bin, "api") as release:
            project = release.project("api", {
                "lumenbrook_test/api_test.gd": gr.read(os.path.join(HERE, "api_test.gd")),
                "lumenbrook_test/api_test.tscn": gr.scene_for("res://lumenbrook_test/api_test.gd"),
            })
            rc, output = release.editor_import(project)
            with self.subTest(run="the editor's import"):
                self.assertEqual(gr.problems_of_ours(output), [])
                self.assertEqual(rc, 0, "exit status")
            rc, output = release.godot(project, ["res://lumenbrook_test/api_test.tscn"],
                                       display=True)
            gr.assert_checks(self, rc, output, "api_test.gd")


if __name__ == "__main__":
    ARGS, argv = gr.command_line()
    unittest.main(argv=argv)
