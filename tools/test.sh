#!/usr/bin/env bash
# Runs every test: the README's test command, and what CI runs.
#  1. bootstrap (installs what is missing, as root);
#  2. the real agent CLIs (tools/agents/install) and the real Godot for Linux (tools/godot-root,
#     a root made once per machine and found again on later runs);
#  3. native build: unit tests of the pure pieces, the same under ASan+UBSan, short fuzz runs;
#  4. win64 build: the deliverables and their Windows tests, run by CTest under Wine inside one
#     Xvfb, with a fresh Wine prefix for the run.
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"

bash tools/bootstrap.sh

# The real agent CLIs that integration.real_agents runs (pinned; cached in build/agents). The
# download happens here rather than inside the test's time limit; when it fails, the test
# tries again and says why (a refusal by the npm registry skips it, anything else fails it).
echo "== the real agent CLIs"
bash tools/agents/install || echo "agents: not installed (status $?)"

# The Debian unstable root with Godot for Linux, made on this machine's first run (about 1 GB
# from the Debian mirror and 2 minutes) outside the clone, reused after. When it cannot be made,
# the tests in the real Godot say so and are skipped.
echo "== the Godot root"
bash tools/godot-root || echo "godot-root: not made (status $?); the tests in Godot are skipped"

jobs="$(nproc)"
echo "== native build and tests"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
ctest --preset native -j "$jobs"

echo "== win64 build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

echo "== Windows tests under Wine and Xvfb"
export WINEPREFIX="$root/build/wine/test-prefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
tools/wine-prefix >/dev/null
# One Xvfb for the whole life of one wineserver (Wine keeps the monitor geometry it first read);
# Wine is stopped before Xvfb exits.
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  wineserver -p >/dev/null 2>&1
  # The first Wine program starts the prefix services, which keep its stdout and stderr open:
  # start them here on /dev/null, or the pipe of the first test never closes and CTest times out.
  wine cmd /c exit </dev/null >/dev/null 2>&1
  ctest --preset win64 -j 4; rc=$?
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
  exit $rc'
