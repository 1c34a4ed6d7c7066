#!/usr/bin/env bash
# Builds the release package: dist/lumenbrook-native-<version>.zip (version from the root
# CMakeLists.txt), holding both hook programs and lumenbrook_setup.exe, the Godot addon folder
# with both DLLs (the extension and the editor's) and the do-nothing library for Linux (x86-64
# and arm64), its .gdextension and API script, the demo
# project, the agent integration files, the docs and a SHA256SUMS file.
# It unpacks into a Godot project's root (see tools/package.py for the layout).
set -eu
cd "$(dirname "$0")/.."
# LB_BUILD: another build folder than build/; LB_DIST: another output folder than dist/.
build="${LB_BUILD:-build}"
bash tools/bootstrap.sh
cmake --preset win64 -B "$build/win64" >/dev/null
cmake --build "$build/win64" -j "$(nproc)" \
  --target lumenbrook_hook lumenbrook_hookw lumenbrook_setup lumenbrook_windows_windows \
           lumenbrook_windows_editor lumenbrook_windows_stub_linux
zip="$(python3 tools/package.py --bin "$build/win64/bin" --out "${LB_DIST:-dist}")"
echo "== $zip"
python3 -c '
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print("  %9d  %s" % (i.file_size, i.filename))' "$zip"
