#!/usr/bin/env bash
# The demo: builds the Windows deliverables and shows them at work under Wine.
set -eu
cd "$(dirname "$0")/.."
bash tools/bootstrap.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$(nproc)"
ls -l build/win64/bin
