"""The release as a user unpacks it, staged for the real Godot: in the root of tools/godot-root,
where Godot for Linux runs and where Godot for Windows under Wine finds its project as well.

- root_or_skip(): the root's path, or exit 77 (the test is skipped) when the machine has none;
  skip(why) for what else a test cannot run without. godot_windows(): the Windows build of
  Godot (LUMENBROOK_GODOT_WINDOWS, default ../shared/godot beside the clone).
- limited(argv, env): the CPU limit every real Godot runs under, Linux's and Wine's.
- Release(bin_dir, name): the release zip built by tools/package.py from bin_dir and unpacked
  into a fresh folder under ROOT/tmp, where Godot in the root can read it; project folders are
  copied from it (a demo copy per run, so runs do not share an import).
- Release.godot(project, args, display=False): one run of Godot on a project, with a HOME of its
  own; display=True gives it an Xvfb of its own in the root and OpenGL. Release.start() starts
  one and leaves it running.
- Release.editor_import(project): the Linux editor's `--headless --editor --quit`, which scans
  the project and writes .godot/ (extension_list.cfg among it); extension_list(project) reads
  that list back.
- command_line(), free_port(): what each test driver needs besides.
- problems_of_ours(output): Godot's error and warning messages that concern us: they name the
  addon, Lumenbrook, a GDExtension, or are script errors.

Standard library only.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import zipfile

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
GODOT_ROOT_TOOL = os.path.join(SOURCE, "tools", "godot-root")
GODOT_LINUX = os.path.join(SOURCE, "tools", "godot-linux")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import package  # noqa: E402  (tools/package.py: the zip and its layout)

SKIP = 77
GDEXTENSION = "res://addons/lumenbrook_windows/lumenbrook_windows.gdextension"


def skip(why):
    print("skipped: " + why, flush=True)
    sys.exit(SKIP)


def root_or_skip():
    p = subprocess.run([GODOT_ROOT_TOOL, "--check"], stdout=subprocess.PIPE, text=True)
    if p.returncode != 0:
        skip("no Godot root on this machine (bash tools/godot-root makes it)")
    return p.stdout.strip()


def godot_windows():
    """The folder of the Windows build of Godot (it may lack some programs: check for them)."""
    return os.path.abspath(os.environ.get("LUMENBROOK_GODOT_WINDOWS")
                           or os.path.join(SOURCE, "..", "shared", "godot"))


def limited(argv, env):
    """(argv, env) for a real Godot, its editor's import or Godot for Windows under Wine: at most
    four processors, and Mesa's llvmpipe on two threads. Godot's import and Mesa otherwise take
    every one, beside tests that keep a deadline."""
    cpus = sorted(os.sched_getaffinity(0))[:4]
    return (["taskset", "-c", ",".join(map(str, cpus))] + list(argv),
            dict(env, LP_NUM_THREADS=env.get("LP_NUM_THREADS", "2")))


class Release:
    def __init__(self, bin_dir, name):
        self.root = root_or_skip()
        os.makedirs(os.path.join(self.root, "tmp"), exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="lumenbrook-%s-" % name, dir=os.path.join(self.root, "tmp"))
        self.runs = 0
        zip_path = package.build(bin_dir, os.path.join(self.dir, "dist"))
        self.unpacked = os.path.join(self.dir, "release")
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(self.unpacked)
        self.demo = os.path.join(self.unpacked, package.DEMO)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def inside(self, path):
        """The path as Godot in the root sees it."""
        return "/" + os.path.relpath(path, self.root)

    def project(self, name, files=None, autoloads=(), main_scene=None):
        """A copy of the release's demo project (with its copy of the addon), plus `files`
        ({relative path: text}) written into it, configured as configure() says."""
        dest = os.path.join(self.dir, name)
        shutil.copytree(self.demo, dest)
        for rel, text in (files or {}).items():
            path = os.path.join(dest, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        self.configure(dest, autoloads, main_scene)
        return dest

    def configure(self, project, autoloads=(), main_scene=None):
        """The project's project.godot made again from the demo's: `autoloads` (lines such as
        'Name="*res://path.gd"') added after the demo's own, and another main scene. Neither
        needs the editor's import again."""
        with open(os.path.join(self.demo, "project.godot"), encoding="utf-8") as f:
            text = f.read()
        at = text.index("\n\n", text.index("[autoload]\n")) + 1  # after the section's last line
        text = text[:at] + "".join(line + "\n" for line in autoloads) + text[at:]
        if main_scene is not None:
            text, n = re.subn(r'(?m)^run/main_scene=.*$', 'run/main_scene="%s"' % main_scene,
                              text)
            if n != 1:
                raise AssertionError("the demo's project.godot names no main scene")
        with open(os.path.join(project, "project.godot"), "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, project, args, display=False, env=None):
        """A run of Godot on `project` started: (the process, the file its output goes to,
        stderr merged). Read the output with output_of()."""
        self.runs += 1
        home = os.path.join(self.dir, "home-%d" % self.runs)
        os.makedirs(home)
        h = self.inside(home)
        run_env = dict(os.environ, HOME=h, XDG_CONFIG_HOME=h + "/.config",
                       XDG_DATA_HOME=h + "/.local/share", XDG_CACHE_HOME=h + "/.cache")
        run_env.pop("DISPLAY", None)  # the host's X server is not reachable from the root
        run_env.update(env or {})
        # 30 frames a second are enough for every check.
        argv, run_env = limited([GODOT_LINUX] + (["--xvfb"] if display else []) +
                                ["--path", self.inside(project), "--max-fps", "30"] + list(args),
                                run_env)
        out = open(os.path.join(self.dir, "output-%d.txt" % self.runs), "w+b")
        p = subprocess.Popen(argv, cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.STDOUT, env=run_env)
        return p, out

    def godot(self, project, args, display=False, env=None, timeout=120):
        """(exit status, output with stderr merged): one run of Godot on `project`."""
        p, out = self.start(project, args, display, env)
        try:
            rc = p.wait(timeout)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        text = output_of(out)
        out.close()
        return rc, text

    def editor_import(self, project, timeout=180):
        return self.godot(project, ["--headless", "--editor", "--quit"], timeout=timeout)


def extension_list(project):
    """The project's .godot/extension_list.cfg as the editor's import wrote it, or None."""
    listed = os.path.join(project, ".godot", "extension_list.cfg")
    return read(listed) if os.path.isfile(listed) else None


def output_of(out):
    """All that a run started by Release.start() has written so far."""
    out.flush()
    out.seek(0)
    return strip_colours(out.read().decode("utf-8", "replace"))


def strip_colours(text):
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


# The first line of each of Godot's messages; the lines after it that start with blanks belong
# to it (its "at:" line, a GDScript backtrace).
MESSAGE = re.compile(r"^(ERROR|WARNING|SCRIPT ERROR|SCRIPT WARNING|USER ERROR|USER WARNING|"
                     r"Parse Error)\b")
OURS = re.compile(r"lumenbrook|gdextension|SCRIPT ERROR|Parse Error", re.I)


def messages(output):
    """Godot's error and warning messages in `output`, each with its continuation lines."""
    out = []
    for line in output.splitlines():
        if MESSAGE.match(line):
            out.append(line)
        elif out and line.startswith((" ", "\t")) and line.strip() and out[-1] is not None:
            out[-1] += "\n" + line
        else:
            out.append(None)
    return [m for m in out if m is not None]


def problems_of_ours(output):
    return [m for m in messages(output) if OURS.search(m)]


def scene_for(script_res):
    """A scene file whose one node runs `script_res` (a test script of ours)."""
    return ('[gd_scene load_steps=2 format=3]\n\n'
            '[ext_resource type="Script" path="%s" id="1"]\n\n'
            '[node name="Test" type="Node"]\nscript = ExtResource("1")\n' % script_res)


def checks(output):
    """The lines `LBTEST ok NAME` / `LBTEST fail NAME -- DETAIL` that our GDScript tests print, as
    (name, passed, detail), and whether their last line `LBTEST done` came."""
    found, done = [], False
    for line in output.splitlines():
        m = re.match(r"^LBTEST (ok|fail) (.*?)(?: -- (.*))?$", line)
        if m:
            found.append((m.group(2), m.group(1) == "ok", m.group(3) or ""))
        elif line.strip() == "LBTEST done":
            done = True
    return found, done


def assert_checks(test, rc, output, what):
    """One subTest per check line of a GDScript test run; the run reached its end, exited 0 and
    printed nothing of ours."""
    found, done = checks(output)
    for name, passed, detail in found:
        with test.subTest(check=name):
            test.assertTrue(passed, detail)
    tail = "\n".join(output.splitlines()[-40:])
    test.assertTrue(done, "%s did not reach its end (exit %d):\n%s" % (what, rc, tail))
    test.assertGreater(len(found), 0, "%s made no checks" % what)
    test.assertEqual(rc, 0, "%s: exit status\n%s" % (what, tail))
    with test.subTest(run=what):
        test.assertEqual(problems_of_ours(output), [], "Godot's messages of ours")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def free_port():
    """A loopback port that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def command_line(wine=False):
    """A test driver's command line, once the machine is known to have the root: (the options:
    --bin, the win64 build's bin folder, and with `wine` also --wine-run; the argv left for
    unittest.main)."""
    root_or_skip()
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="the win64 build's bin folder")
    if wine:
        ap.add_argument("--wine-run", required=True, help="tools/wine-run")
    args, rest = ap.parse_known_args()
    return args, [sys.argv[0]] + rest
