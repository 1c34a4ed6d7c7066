#!/usr/bin/env python3
"""The release zip unpacks into a Godot project's layout, and holds what it promises.

Builds the zip from the binaries of this build (tools/package.py), unpacks it into a fresh
project folder next to a project.godot, and checks: the .gdextension's entry symbol,
compatibility minimum; the library each kind of Godot process takes by Godot's rule for its
feature tags (on Windows the extension in games, the do-nothing library in the editor; on Linux,
x86-64 and arm64, the do-nothing library built for Linux in every process; on macOS none); each
key's path (resolved the way Godot resolves a relative path: against the .gdextension's folder)
leading to the very library that was built; each Linux library an ELF shared object of its
architecture that needs libc at most and exports the entry alone; the API script and the demo project; every shipped GDScript making
native windows in the order Godot accepts and not relying on OS.has_environment; both hook
programs and lumenbrook_setup.exe beside them; the integration files and docs; SHA256SUMS
listing every other file with the right digest; nothing outside addons/ and lumenbrook/; the name carrying the project's version.
The key check, the ELF check and the GDScript check are themselves tried on tables of cases
(RuleChecks).

Each check is a unittest case, with a subTest per row, file or entry; unittest's own
arguments (-v, -k PATTERN, ...) follow --bin.

Usage: package_test.py --bin <build>/bin [unittest arguments]
"""

import argparse
import configparser
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import package  # noqa: E402

ARGS = None  # --bin, read before unittest sees the command line


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def text_of(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


# The feature tags Godot reports as true in each kind of process (OS::has_feature), besides the
# platform and the architecture.
PROCESSES = [
    ("editor", {"editor", "editor_hint", "debug"}),
    ("game run from the editor (F5)", {"editor", "editor_runtime", "debug"}),
    ("game embedded in the editor's Game view", {"editor", "editor_runtime", "debug",
                                                 "embedded_in_editor"}),
    ("exported debug game", {"template", "template_debug", "debug"}),
    ("exported release game", {"template", "template_release", "release"}),
]
E, G = package.EDITOR_DLL, package.DLL
LX, LA = package.LINUX_STUBS["x86_64"], package.LINUX_STUBS["arm64"]


def every(library):
    return {name: library for name, _ in PROCESSES}


# Each platform's own tags, and the library each kind of process must load there: on Windows the
# extension in games and the do-nothing library in the editor and its command-line tools; on
# Linux the do-nothing library of the architecture in every process; on macOS none (Godot prints
# its two errors there, as the docs say).
PLATFORMS = [
    ("Windows x86-64", {"windows", "x86_64", "pc", "64"}, dict(every(G), editor=E)),
    ("Linux x86-64", {"linux", "linuxbsd", "x86_64", "pc", "64"}, every(LX)),
    ("Linux arm64", {"linux", "linuxbsd", "arm64", "arm", "64"}, every(LA)),
    ("macOS arm64", {"macos", "arm64", "arm", "64"}, every(None)),
    ("macOS x86-64", {"macos", "x86_64", "pc", "64"}, every(None)),
]


def chosen_key(keys, features):
    """The key Godot takes: of the keys whose every dot-separated tag is a feature, the one with
    the most tags, the first listed on a tie; None when none matches."""
    best = None
    for key in keys:
        tags = key.split(".")
        if all(t in features for t in tags) and (best is None or len(tags) > len(best.split("."))):
            best = key
    return best


def library_key_problems(libraries):
    """libraries: (key, library file name) in the file's order."""
    problems = [] if libraries else ["no library keys"]
    files = dict(libraries)
    for platform, platform_tags, wants in PLATFORMS:
        for name, tags in PROCESSES:
            key = chosen_key([k for k, _ in libraries], tags | platform_tags)
            got, want = files.get(key), wants[name]
            if got != want:
                problems.append("the %s on %s loads %s (key %s), not %s"
                                % (name, platform, got, key, want))
    return problems


# The key check itself, on key sets it must accept or refuse: (keys, start of the first problem).
W = [("windows.editor_hint.x86_64", E), ("windows.editor_runtime.x86_64", G),
     ("windows.template.x86_64", G)]
L = [("linux.x86_64", LX), ("linux.arm64", LA)]
KEY_SET_CASES = [
    (W + L, None),
    (L + W, None),
    (W[1:] + W[:1] + L, None),
    ([W[0], W[1], ("windows.template_debug.x86_64", G), ("windows.template_release.x86_64", G)]
     + L, None),
    ([("linux.editor.x86_64", LX), ("linux.template.x86_64", LX), ("linux.arm64", LA)] + W, None),
    ([("windows.x86_64", G)] + L, "the editor on Windows x86-64 loads " + G),
    (W[1:] + L, "the editor on Windows x86-64 loads None"),
    ([("windows.editor.x86_64", E)] + W[1:] + L,
     "the game run from the editor (F5) on Windows x86-64 loads " + E),
    ([("windows.editor_hint.x86_64", G)] + W[1:] + L, "the editor on Windows x86-64 loads " + G),
    (W[:2] + L, "the exported debug game on Windows x86-64 loads None"),
    ([W[0], ("windows.x86_64", G), ("windows.editor_runtime.embedded_in_editor.x86_64", E)] + L,
     "the game embedded in the editor's Game view on Windows x86-64 loads " + E),
    (W, "the editor on Linux x86-64 loads None"),
    (W + L[:1], "the editor on Linux arm64 loads None"),
    (W + [("linux.x86_64", LA), ("linux.arm64", LX)], "the editor on Linux x86-64 loads " + LA),
    (W + [("linux.editor.x86_64", LX), ("linux.arm64", LA)],
     "the exported debug game on Linux x86-64 loads None"),
    (W + [("x86_64", LX), ("arm64", LA)], "the editor on macOS arm64 loads " + LA),
    (W + L + [("macos.arm64", LA)], "the editor on macOS arm64 loads " + LA),
    ([], "no library keys"),
]


# The Linux library: an ELF shared object of its architecture that needs libc at most and
# exports the entry alone (readelf -W -h -d --dyn-syms, which reads every architecture).
ELF_MACHINES = {"x86_64": "Advanced Micro Devices X86-64", "arm64": "AArch64"}
ENTRY = "lumenbrook_windows_windows_init"


def elf_problems(readelf, arch):
    """readelf: the text of readelf -W -h -d --dyn-syms for a library of architecture arch."""
    problems = []
    header = dict(re.findall(r"^\s*(Type|Machine):\s*(.*?)\s*$", readelf, re.M))
    if not header.get("Type", "").startswith("DYN"):
        problems.append("not a shared object: Type %r" % header.get("Type"))
    if header.get("Machine") != ELF_MACHINES[arch]:
        problems.append("machine %r, not %r" % (header.get("Machine"), ELF_MACHINES[arch]))
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf)
    if set(needed) - {"libc.so.6"}:
        problems.append("needs %s" % ", ".join(sorted(set(needed) - {"libc.so.6"})))
    if re.search(r"\((RPATH|RUNPATH)\)", readelf):
        problems.append("carries a library search path")
    exported = sorted(m.group(2) for m in re.finditer(
        r"^\s*\d+: [0-9a-f]+\s+\d+ (FUNC|OBJECT|NOTYPE|TLS|IFUNC)\s+(?:GLOBAL|WEAK|UNIQUE)"
        r"\s+\w+\s+(?!UND)\S+\s+(\S+?)(?:@\S*)?$", readelf, re.M))
    if exported != [ENTRY]:
        problems.append("exports %s, not %s alone" % (exported, ENTRY))
    return problems


def readelf_text(machine, dynamic, symbols):
    """A readelf -W -h -d --dyn-syms text, for the rule's own cases."""
    return ("ELF Header:\n  Type:                              DYN (Shared object file)\n"
            "  Machine:                           %s\n\nDynamic section at offset 0x2e58:\n%s\n"
            "Symbol table '.dynsym' contains %d entries:\n"
            "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
            "     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND \n%s"
            % (machine, dynamic, len(symbols) + 1, "".join(
                "     %d: %s\n" % (n + 1, sym) for n, sym in enumerate(symbols))))


X86 = ELF_MACHINES["x86_64"]
INIT = "0000000000001110    40 FUNC    GLOBAL DEFAULT    9 " + ENTRY
WEAK_UNDEF = "0000000000000000     0 NOTYPE  WEAK   DEFAULT  UND __cxa_finalize"
LIBC = " 0x0000000000000001 (NEEDED)             Shared library: [libc.so.6]\n"
# (readelf text, architecture, start of the first problem, or None)
ELF_CASES = [
    (readelf_text(X86, "", [WEAK_UNDEF, INIT]), "x86_64", None),
    (readelf_text(X86, LIBC, ["0000000000000428     0 SECTION LOCAL  DEFAULT    7 .init",
                              WEAK_UNDEF, INIT]), "x86_64", None),
    (readelf_text("AArch64", "", [INIT]), "arm64", None),
    (readelf_text("AArch64", "", [INIT]), "x86_64", "machine 'AArch64'"),
    (readelf_text(X86, LIBC.replace("libc.so.6", "libstdc++.so.6") + LIBC, [INIT]), "x86_64",
     "needs libstdc++.so.6"),
    (readelf_text(X86, " 0x000000000000001d (RUNPATH)            Library runpath: [$ORIGIN]\n",
                  [INIT]), "x86_64", "carries a library search path"),
    (readelf_text(X86, "", [INIT, "0000000000001140    12 FUNC    GLOBAL DEFAULT    9 nothing"]),
     "x86_64", "exports ['%s', 'nothing']" % ENTRY),
    (readelf_text(X86, "", ["0000000000004010     4 OBJECT  GLOBAL DEFAULT   20 counter"]),
     "x86_64", "exports ['counter']"),
    (readelf_text(X86, "", [WEAK_UNDEF]), "x86_64", "exports []"),
    (readelf_text(X86, "", [INIT]).replace("DYN (Shared object file)", "EXEC (Executable file)"),
     "x86_64", "not a shared object"),
]


def code_of(text):
    """GDScript without its comments (a '#' outside a string starts one)."""
    out = []
    for line in text.split("\n"):
        quote, kept = None, ""
        for c in line:
            if quote is None and c == "#":
                break
            if c in "\"'":
                quote = None if quote == c else (c if quote is None else quote)
            kept += c
        out.append(kept)
    return out


def gdscript_problems(text):
    """The shipped GDScript makes native windows the one way Godot accepts: a window is hidden
    before force_native is set, and goes into the tree and is shown only after; no script relies
    on OS.has_environment, which in Godot 4.3 misses a variable set after start-up."""
    problems = []
    lines = code_of(text)
    if any("has_environment" in l for l in lines):
        problems.append("uses OS.has_environment")
    bodies, body = [], []
    for line in lines:
        if re.match(r"(static\s+)?func\s", line.strip()) and not line.startswith((" ", "\t")):
            bodies.append(body)
            body = []
        body.append(line)
    bodies.append(body)
    for body in bodies:
        for n, line in enumerate(body):
            m = re.match(r"\s*(\w+)\.force_native\s*=\s*true\b", line)
            if not m:
                continue
            w = re.escape(m.group(1))
            before, after = "\n".join(body[:n]), "\n".join(body[n + 1:])
            hidden = [h.end() for h in re.finditer(w + r"\.visible\s*=\s*false\b", before)]
            shown = re.compile(r"add_child\(\s*" + w + r"\b|" + w + r"\.(show|popup\w*)\(|" +
                               w + r"\.visible\s*=\s*true\b")
            if not hidden or shown.search(before[hidden[-1]:]):
                problems.append("%s.force_native set without %s.visible = false first"
                                % (m.group(1), m.group(1)))
            added = re.search(r"add_child\(\s*" + w + r"\b", after)
            show = re.search(w + r"\.show\(\)", after)
            if not added or not show or show.start() < added.start():
                problems.append("%s: not added to the tree, then shown, after force_native"
                                % m.group(1))
    return problems


# The GDScript check itself: (text, start of the first problem, or None).
GDSCRIPT_CASES = [
    ("func f():\n\tvar w := Window.new()\n\tw.visible = false\n\tw.force_native = true\n"
     "\tadd_child(w)\n\tw.show()\n", None),
    ("func f():\n\tvar w := Window.new()\n\tw.force_native = true\n\tadd_child(w)\n", 
     "w.force_native set without"),
    ("func f():\n\tvar w := Window.new()\n\tw.visible = false\n\tadd_child(w)\n\tw.show()\n"
     "\tw.force_native = true\n", "w.force_native set without"),
    ("func f():\n\tw.visible = false\n\tw.force_native = true\n\tw.show()\n\tadd_child(w)\n",
     "w: not added to the tree, then shown"),
    ("func f():\n\tw.visible = false\n\n\nfunc g():\n\tw.force_native = true\n",
     "w.force_native set without"),
    ("func f():\n\tif OS.has_environment(\"X\"):\n\t\tpass\n", "uses OS.has_environment"),
    ("# OS.has_environment misses late variables\nvar s := \"# not a comment\"\n", None),
]


class RuleChecks(unittest.TestCase):
    """The key check and the GDScript check accept and refuse what they should."""

    def assert_rows(self, problems_of, rows):
        """Each (input, want): no problem where want is None, else a first problem that starts
        with want."""
        for given, want in rows:
            with self.subTest(given=given):
                got = problems_of(given)
                ok = not got if want is None else bool(got) and got[0].startswith(want)
                self.assertTrue(ok, "gave %r, expected %r" % (got, want))

    def test_key_sets(self):
        self.assert_rows(library_key_problems, KEY_SET_CASES)

    def test_gdscript_texts(self):
        self.assert_rows(gdscript_problems, GDSCRIPT_CASES)

    def test_elf_texts(self):
        self.assert_rows(lambda given: elf_problems(*given),
                         [((text, arch), want) for text, arch, want in ELF_CASES])


class Package(unittest.TestCase):
    """The zip built from this build's binaries, unpacked into a fresh project folder."""

    @classmethod
    def setUpClass(cls):
        text = text_of(os.path.join(ROOT, "CMakeLists.txt"))
        cls.want_version = re.search(r"project\(\w+ VERSION ([0-9.]+)", text).group(1)
        cls.tmp = tempfile.TemporaryDirectory(prefix="lb-package-")
        tmp = cls.tmp.name
        cls.path = package.build(ARGS.bin, os.path.join(tmp, "dist"))
        cls.again = package.build(ARGS.bin, os.path.join(tmp, "dist2"))
        cls.project = project = os.path.join(tmp, "project")
        os.makedirs(project)
        with open(os.path.join(project, "project.godot"), "w") as f:
            f.write("config_version=5\n")
        with zipfile.ZipFile(cls.path) as z:
            cls.names = z.namelist()
            z.extractall(project)
        cls.addon = os.path.join(project, "addons", "lumenbrook_windows")
        cls.lb = os.path.join(project, "lumenbrook")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def unquote(self, value):
        value = value.strip()
        self.assertTrue(len(value) >= 2 and value[0] == value[-1] == '"',
                        "value %r is not a quoted string" % value)
        return value.strip('"')

    def test_zip(self):
        self.assertEqual(os.path.basename(self.path), "lumenbrook-native-%s.zip" % self.want_version,
                         "zip name")
        self.assertEqual(sha(self.path), sha(self.again), "two builds from the same inputs differ")
        for n in self.names:
            with self.subTest(entry=n):
                self.assertTrue(not n.startswith("/") and ".." not in n.split("/") and "\\" not in n,
                                "unsafe entry name %r" % n)
                self.assertIn(n.split("/")[0], ("addons", "lumenbrook"), "entry outside the layout")
        self.assertEqual(len(self.names), len(set(self.names)), "duplicate entries")

    def test_gdextension(self):
        gdext = os.path.join(self.addon, "lumenbrook_windows.gdextension")
        self.assertTrue(os.path.isfile(gdext),
                        "no addons/lumenbrook_windows/lumenbrook_windows.gdextension")
        cfg = configparser.ConfigParser(comment_prefixes=(";", "#"), inline_comment_prefixes=None)
        cfg.optionxform = str
        cfg.read(gdext, encoding="utf-8")
        self.assertEqual(self.unquote(cfg["configuration"]["entry_symbol"]),
                         "lumenbrook_windows_windows_init", "entry_symbol")
        minimum = self.unquote(cfg["configuration"]["compatibility_minimum"])
        self.assertGreaterEqual(tuple(int(x) for x in minimum.split(".")), (4, 3),
                                "compatibility_minimum %s: the editor_runtime tag needs 4.3"
                                % minimum)
        libs = cfg["libraries"]
        libraries = [(k, os.path.basename(self.unquote(libs[k]))) for k in libs.keys()]
        self.assertEqual(library_key_problems(libraries), [], "the library each process loads")
        for key in libs.keys():
            with self.subTest(key=key):
                lib = self.unquote(libs[key])
                lib_path = lib[len("res://"):] if lib.startswith("res://") else os.path.join(
                    "addons/lumenbrook_windows", lib)
                dll = os.path.join(self.project, lib_path)
                name = os.path.basename(dll)
                self.assertIn(name, (package.DLL, package.EDITOR_DLL) +
                              tuple(package.LINUX_STUBS.values()), "library file name")
                self.assertTrue(os.path.isfile(dll), "the path %s is not in the project" % lib)
                self.assertEqual(sha(dll), sha(os.path.join(ARGS.bin, name)),
                                 "packed %s differs" % name)
                with open(dll, "rb") as f:
                    magic = f.read(4)
                if name.endswith(".dll"):
                    self.assertEqual(magic[:2], b"MZ", "%s is not a PE file" % name)
                    continue
                self.assertEqual(magic, b"\x7fELF", "%s is not an ELF file" % name)
                arch = next(a for a, n in package.LINUX_STUBS.items() if n == name)
                readelf = subprocess.run(["readelf", "-W", "-h", "-d", "--dyn-syms", dll],
                                         capture_output=True, text=True, check=True).stdout
                self.assertEqual(elf_problems(readelf, arch), [], "%s:\n%s" % (name, readelf))

    def test_addon(self):
        api_path = os.path.join(self.addon, "lumenbrook_windows.gd")
        self.assertTrue(os.path.isfile(api_path), "no API script")
        self.assertTrue(text_of(api_path).startswith("class_name LumenbrookWindows\n"),
                        "the API script's class_name")
        self.assertTrue(os.path.isfile(os.path.join(self.addon, "README.md")), "no addon README")
        for name in (package.DLL, package.EDITOR_DLL) + tuple(package.LINUX_STUBS.values()):
            with self.subTest(library=name):
                self.assertTrue(os.path.isfile(os.path.join(self.addon, "bin", name)),
                                "bin/%s missing" % name)
        for name in ("event_endpoint.gd", "desk_scene.gd"):
            with self.subTest(example=name):
                self.assertTrue(os.path.isfile(os.path.join(self.addon, "examples", name)),
                                "example %s" % name)

    def test_demo(self):
        """The demo project opens on its own: its main scene and its autoload are files of its
        own, and it carries the same addon as the package."""
        demo = os.path.join(self.project, package.DEMO)
        cfg = os.path.join(demo, "project.godot")
        self.assertTrue(os.path.isfile(cfg), "no demo project.godot")
        text = text_of(cfg)
        for res in re.findall(r'"\*?res://([^"]+)"', text):
            with self.subTest(res=res):
                self.assertTrue(os.path.isfile(os.path.join(demo, res)),
                                "the demo names res://%s, which it lacks" % res)
        for setting in ("window/subwindows/embed_subwindows=true",
                        "window/per_pixel_transparency/allowed=true"):
            with self.subTest(setting=setting):
                self.assertIn(setting, text, "the demo project lacks %s" % setting)
        for dirpath, _, filenames in os.walk(os.path.join(self.project, package.ADDON)):
            for f in filenames:
                mine = os.path.join(dirpath, f)
                rel = os.path.relpath(mine, self.project)
                with self.subTest(addon_file=rel):
                    copy = os.path.join(demo, rel)
                    self.assertTrue(os.path.isfile(copy) and sha(copy) == sha(mine),
                                    "the demo's addon differs at %s" % rel)

    def test_gdscript(self):
        """Every shipped .gd file, and every gdscript block of the shipped docs."""
        count = 0
        for dirpath, _, filenames in os.walk(self.project):
            for f in sorted(filenames):
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, self.project)
                if f.endswith(".gd"):
                    texts = [text_of(path)]
                elif f.endswith(".md"):
                    texts = re.findall(r"```gdscript\n(.*?)```", text_of(path), re.S)
                else:
                    continue
                for n, text in enumerate(texts):
                    count += 1
                    with self.subTest(file=rel, block=n):
                        self.assertEqual(gdscript_problems(text), [])
        self.assertGreater(count, 0, "no GDScript found in the package")

    def test_hook_folder(self):
        self.assertTrue(os.path.isfile(os.path.join(self.lb, ".gdignore")),
                        "no lumenbrook/.gdignore")
        for program in package.HOOKS + (package.SETUP,):
            with self.subTest(program=program):
                p = os.path.join(self.lb, "hook", program)
                self.assertTrue(os.path.isfile(p) and sha(p) == sha(os.path.join(ARGS.bin, program)),
                                "program %s missing or different" % program)
        for rel in ("integrations/claude-code/settings.json",
                    "integrations/claude-code/settings.shell-form.json",
                    "integrations/codex/hooks.json",
                    "integrations/wsl/claude-code-settings.json", "integrations/wsl/codex-hooks.json",
                    "integrations/events.json",
                    "docs/agents.md", "docs/godot.md", "docs/environment.md",
                    "docs/troubleshooting.md", "README.md", "LICENSE", "VERSION",
                    "tools/lumenbrook_endpoint.py"):
            with self.subTest(file=rel):
                self.assertTrue(os.path.isfile(os.path.join(self.lb, rel)),
                                "lumenbrook/%s missing" % rel)

    def test_user_package(self):
        """What a user unpacks: a licence beside the addon and the rest, the version, a README
        for users (nothing about building or testing), and no link in any shipped text to a
        file that is not shipped."""
        with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
            licence = f.read()
        for rel in ("lumenbrook/LICENSE", "addons/lumenbrook_windows/LICENSE"):
            with self.subTest(file=rel):
                p = os.path.join(self.project, rel)
                self.assertTrue(os.path.isfile(p), "%s missing" % rel)
                with open(p, "rb") as f:
                    self.assertEqual(f.read(), licence, "%s other" % rel)
        p = os.path.join(self.lb, "VERSION")
        self.assertTrue(os.path.isfile(p) and text_of(p) == self.want_version + "\n",
                        "lumenbrook/VERSION")
        readme_path = os.path.join(self.lb, "README.md")
        readme = text_of(readme_path) if os.path.isfile(readme_path) else ""
        for word in ("cmake", "ctest", "tools/test.sh", "tools/package.sh", "bootstrap",
                     "## Building"):
            with self.subTest(absent=word):
                self.assertTrue(word not in readme,
                                "the packed README speaks of %r, which the user has not got" % word)
        for word in ("sha256sum -c", "Get-FileHash", "certutil", "VERSION", "LICENSE", "MIT"):
            with self.subTest(named=word):
                self.assertTrue(word in readme, "the packed README does not name %r" % word)
        for dirpath, _, filenames in os.walk(self.project):
            for f in filenames:
                if not f.endswith(".md"):
                    continue
                path = os.path.join(dirpath, f)
                for target in re.findall(r"\]\(([^)\s]+)\)", text_of(path)):
                    if re.match(r"[a-z]+:", target) or target.startswith("#"):
                        continue
                    with self.subTest(file=os.path.relpath(path, self.project), link=target):
                        dest = os.path.normpath(os.path.join(dirpath, target.split("#")[0]))
                        self.assertTrue(os.path.exists(dest), "not in the package")

    def test_sums(self):
        """SHA256SUMS lists every other file, with its digest."""
        listed = {}
        with open(os.path.join(self.project, package.SUMS), encoding="utf-8") as f:
            lines = f.readlines()
        for line in lines:
            m = re.fullmatch(r"([0-9a-f]{64})  (\S.*)\n", line)
            with self.subTest(line=line):
                self.assertIsNotNone(m, "SHA256SUMS line %r" % line)
            if m:
                listed[m.group(2)] = m.group(1)
        on_disk = set()
        for dirpath, _, filenames in os.walk(self.project):
            for f in filenames:
                rel = os.path.relpath(os.path.join(dirpath, f), self.project).replace(os.sep, "/")
                if rel not in ("project.godot", package.SUMS):
                    on_disk.add(rel)
        self.assertEqual(set(listed), on_disk, "SHA256SUMS lists %r, the zip holds %r"
                         % (sorted(set(listed) ^ on_disk), sorted(on_disk)))
        for rel, digest in listed.items():
            with self.subTest(file=rel):
                p = os.path.join(self.project, rel)
                self.assertTrue(os.path.isfile(p) and sha(p) == digest, "digest of %s" % rel)
        print("\npackage unpacks into a Godot project: %d files checked" % len(listed), flush=True)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ARGS, rest = ap.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
