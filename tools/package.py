#!/usr/bin/env python3
"""Assembles the release zip from built binaries and the source tree.

    package.py --bin build/win64/bin --out dist        -> dist/lumenbrook-native-<version>.zip

The zip unpacks into a Godot project's root:

    addons/lumenbrook_windows/lumenbrook_windows.gdextension
    addons/lumenbrook_windows/bin/lumenbrook_windows_windows.x86_64.dll  (games)
    addons/lumenbrook_windows/bin/lumenbrook_windows_editor.x86_64.dll   (the editor: does nothing)
    addons/lumenbrook_windows/bin/lumenbrook_windows_stub.linux.x86_64.so  (Godot on Linux,
    addons/lumenbrook_windows/bin/lumenbrook_windows_stub.linux.arm64.so    every process: does
                                                                            nothing)
    addons/lumenbrook_windows/lumenbrook_windows.gd  (the API script, class LumenbrookWindows)
    addons/lumenbrook_windows/README.md, LICENSE     (the addon folder is often copied on its own)
    addons/lumenbrook_windows/examples/*.gd
    lumenbrook/godot-demo/...               (a demo project, with its own copy of the addon)
    lumenbrook/.gdignore                    (the Godot editor skips this folder)
    lumenbrook/hook/lumenbrook_hook.exe, lumenbrook_hookw.exe, lumenbrook_setup.exe
                                            (the set-up tool copies the programs from its folder)
    lumenbrook/integrations/...             (agent settings, and events.json: the hook's event
                                             table, which the stand-in endpoint reads)
    lumenbrook/docs/...
    lumenbrook/README.md                    (the user's README: integrations/release/README.md)
    lumenbrook/LICENSE, lumenbrook/VERSION  (the version, one line)
    lumenbrook/tools/lumenbrook_endpoint.py (the stand-in endpoint, for checking a set-up)
    lumenbrook/SHA256SUMS                   (sha256sum -c lumenbrook/SHA256SUMS, from the root)

The version is the root CMakeLists.txt's project(... VERSION x.y.z). Entries are sorted and
carry a fixed time stamp, so the same inputs give the same zip. Standard library only.
"""

import argparse
import hashlib
import os
import re
import sys
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
STAMP = (2020, 1, 1, 0, 0, 0)
DLL = "lumenbrook_windows_windows.x86_64.dll"
EDITOR_DLL = "lumenbrook_windows_editor.x86_64.dll"
# The do-nothing library built for Linux, by Godot's architecture name.
LINUX_STUBS = {arch: "lumenbrook_windows_stub.linux.%s.so" % arch for arch in ("x86_64", "arm64")}
HOOKS = ("lumenbrook_hook.exe", "lumenbrook_hookw.exe")
SETUP = "lumenbrook_setup.exe"
ADDON = "addons/lumenbrook_windows"
DEMO = "lumenbrook/godot-demo"
SUMS = "lumenbrook/SHA256SUMS"
VERSION_FILE = "lumenbrook/VERSION"


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text)
    if not m:
        raise SystemExit("package: no project(... VERSION ...) in CMakeLists.txt")
    return m.group(1)


def tree(src_dir, dest_dir, keep=lambda name: True):
    """(zip path, source path) for every file below src_dir, sorted."""
    out = []
    for dirpath, dirnames, filenames in os.walk(src_dir):
        dirnames.sort()
        for name in sorted(filenames):
            if not keep(name):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            out.append((dest_dir + "/" + rel, path))
    return out


def addon(bin_dir, dest):
    """The addon folder: its files from integrations/godot (bin/ there holds only a note for
    developers), the two DLLs and the Linux libraries, the licence."""
    files = [(name, path) for name, path in tree(os.path.join(ROOT, "integrations/godot", ADDON), dest)
             if not name.startswith(dest + "/bin/")]
    files += [(dest + "/bin/" + d, os.path.join(bin_dir, d)) for d in (DLL, EDITOR_DLL, *LINUX_STUBS.values())]
    files += [(dest + "/LICENSE", os.path.join(ROOT, "LICENSE"))]
    return files


def contents(bin_dir):
    files = addon(bin_dir, ADDON)
    # The demo project opens on its own (lumenbrook/ is hidden from the app's project), so it
    # carries its own copy of the addon.
    files += tree(os.path.join(ROOT, "integrations/godot/demo"), DEMO)
    files += addon(bin_dir, DEMO + "/" + ADDON)
    files += [("lumenbrook/hook/" + h, os.path.join(bin_dir, h)) for h in HOOKS + (SETUP,)]
    for agent in ("claude-code", "codex", "wsl"):
        files += tree(os.path.join(ROOT, "integrations", agent), "lumenbrook/integrations/" + agent)
    files += tree(os.path.join(ROOT, "docs"), "lumenbrook/docs", lambda n: n.endswith(".md"))
    files += [("lumenbrook/LICENSE", os.path.join(ROOT, "LICENSE")),
              ("lumenbrook/README.md", os.path.join(ROOT, "integrations", "release", "README.md")),
              ("lumenbrook/integrations/events.json",
               os.path.join(ROOT, "integrations", "events.json")),
              ("lumenbrook/tools/lumenbrook_endpoint.py",
               os.path.join(ROOT, "tools", "lumenbrook_endpoint.py"))]
    missing = [src for _, src in files if not os.path.isfile(src)]
    if missing:
        raise SystemExit("package: missing " + ", ".join(missing))
    return sorted(files)


def entry(name, mode=0o644):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = (0o100000 | mode) << 16
    info.create_system = 3  # unix permissions in external_attr
    return info


def build(bin_dir, out_dir):
    files = contents(bin_dir)
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, "lumenbrook-native-%s.zip" % version())
    made = [("lumenbrook/.gdignore", b""), (VERSION_FILE, (version() + "\n").encode())]
    sums = []
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w") as z:
        for name, data in made:
            z.writestr(entry(name), data)
            sums.append((hashlib.sha256(data).hexdigest(), name))
        for name, src in files:
            with open(src, "rb") as f:
                data = f.read()
            z.writestr(entry(name, 0o755 if name.endswith((".exe", ".py")) else 0o644), data)
            sums.append((hashlib.sha256(data).hexdigest(), name))
        text = "".join("%s  %s\n" % s for s in sorted(sums, key=lambda s: s[1]))
        z.writestr(entry(SUMS), text.encode())
    os.replace(tmp, path)
    return path


def main():
    ap = argparse.ArgumentParser(description="Builds the release zip.")
    ap.add_argument("--bin", required=True, help="folder holding the built .exe and .dll files")
    ap.add_argument("--out", default=os.path.join(ROOT, "dist"), help="output folder (dist/)")
    args = ap.parse_args()
    print(build(args.bin, args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
