#!/usr/bin/env bash
# The demo: builds everything and shows both pieces at work under Wine, on Linux.
#  1. builds the win64 deliverables (and the demo host);
#  2. starts the stand-in for the app's endpoint (tools/lumenbrook_endpoint.py);
#  3. replays a short scripted session of each agent, Claude Code and Codex, through
#     lumenbrook_hook.exe; installs the hook with lumenbrook_setup.exe into a temporary profile,
#     shows its status, runs the Claude Code commands it registered and uninstalls it again;
#     shows the events that arrived, with the session hash checked against the salt file;
#  4. runs the demo host with the window extension under Xvfb (a desk window with a polygon hole,
#     an overlay, an on-top listing), prints the published variables and saves a screenshot at
#     build/demo/screenshot.png.
# It ends by itself and stops everything it started (the endpoint, its Wine server, Xvfb).
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"

# LB_BUILD: another build folder than build/ (the demo's files then go there too).
build="${LB_BUILD:-$root/build}"

bash tools/bootstrap.sh

echo "== building (win64)"
cmake --preset win64 -B "$build/win64" >/dev/null
cmake --build "$build/win64" -j "$(nproc)" >/dev/null
bin="$build/win64/bin"
for f in lumenbrook_hook.exe lumenbrook_hookw.exe lumenbrook_setup.exe \
  lumenbrook_windows_windows.x86_64.dll demo_host.exe; do
  [ -f "$bin/$f" ] || { echo "demo: $bin/$f was not built" >&2; exit 1; }
done

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/home-parent"
export WINEPREFIX="$demo/wine-prefix" WINEDEBUG=-all
endpoint_pid=""
cleanup() {
  # The endpoint ends by SIGTERM, so wait reports 143: not a failure of the demo.
  if [ -n "$endpoint_pid" ] && kill "$endpoint_pid" 2>/dev/null; then
    wait "$endpoint_pid" 2>/dev/null || true
  fi
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
trap cleanup EXIT
echo "== a fresh Wine prefix for the demo (about 10 s)"
tools/wine-prefix >/dev/null

# The app's endpoint listens on the hook's default port; when that port is busy, the demo takes a
# free one and tells the hook through LUMENBROOK_EVENT_URL.
port="$(python3 -c '
import json, socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", json.load(open(sys.argv[1]))["default_port"]))
except OSError:
    s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])' integrations/events.json)"
python3 tools/lumenbrook_endpoint.py --port "$port" >"$demo/events.txt" 2>"$demo/endpoint.log" &
endpoint_pid=$!
for _ in $(seq 50); do grep -q listening "$demo/endpoint.log" 2>/dev/null && break; sleep 0.1; done
export LUMENBROOK_EVENT_URL="http://127.0.0.1:$port/event"
export LUMENBROOK_HOME='Z:'"$(echo "$demo/home-parent/lumenbrook" | tr / '\\')"
echo "== the stand-in endpoint listens on $LUMENBROOK_EVENT_URL"

wineserver -p >/dev/null 2>&1
# The first Wine program starts the prefix's own services, which inherit its output and live on:
# start them with the output discarded, so that no later run's output stays open.
tools/wine-run "$bin/lumenbrook_hook.exe" </dev/null >/dev/null 2>&1 || true
hook() { # hook <stdin text> <arguments...>: one run, as an agent makes it
  local input="$1"
  shift
  local rc=0
  printf '%s' "$input" | tools/wine-run "$bin/lumenbrook_hook.exe" "$@" >"$demo/run.out" 2>&1 || rc=$?
  printf '  lumenbrook_hook.exe %-24s exit %d, %d bytes of output\n' "$*" "$rc" \
    "$(wc -c <"$demo/run.out")"
}
claude_id="3f6c1e2a-9d4b-4a57-8e21-6b0f5d7c9a13"
codex_id="0199a1b2-7c3d-7e4f-9a0b-1c2d3e4f5a6b"
claude_json() { # pretty-printed, with a trailing newline, as Claude Code writes it
  printf '{\n  "session_id": "%s",\n  "transcript_path": "C:\\\\Users\\\\dev\\\\.claude\\\\projects\\\\demo\\\\%s.jsonl",\n  "cwd": "C:\\\\Users\\\\dev\\\\src\\\\demo",\n  "hook_event_name": "%s"\n}\n' \
    "$claude_id" "$claude_id" "$1"
}
codex_json() { # one line, no trailing newline, as Codex writes it
  printf '{"session_id":"%s","hook_event_name":"%s","cwd":"C:\\\\Users\\\\dev\\\\src\\\\demo"}' \
    "$codex_id" "$1"
}
# Every event of each agent, in the order of the hook's event table (integrations/events.json).
events_of() {
  python3 -c 'import json, sys
print(" ".join(json.load(open(sys.argv[1]))["agents"][sys.argv[2]]))' integrations/events.json "$1"
}
echo "== a Claude Code session"
for e in $(events_of claude_code); do
  hook "$(claude_json "$e")" "$e"
done
echo "== a Codex session"
for e in $(events_of codex); do
  hook "$(codex_json "$e")" codex "$e"
done
echo "== not events: an unknown name, a Codex-only name in the Claude form (nothing is sent)"
hook "$(claude_json PreToolUse)" PreToolUse
hook "$(claude_json Interrupt)" Interrupt

# lumenbrook_setup.exe as a user runs it from the release's hook folder, into a temporary
# profile: the agents' own folder variables point at it, the programs go below it.
echo "== lumenbrook_setup.exe install, into a temporary profile"
release="$demo/release/hook"
profile="$demo/profile/Ada Lovelace"
mkdir -p "$release" "$profile/.claude" "$profile/AppData/Local"
cp "$bin/lumenbrook_setup.exe" "$bin/lumenbrook_hook.exe" "$bin/lumenbrook_hookw.exe" "$release/"
printf '{\n  "model": "opus",\n  "permissions": {\n    "allow": [\n      "Bash(git status)"\n    ]\n  }\n}\n' \
  >"$profile/.claude/settings.json"
cp "$profile/.claude/settings.json" "$demo/settings.before.json"
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
# The --dir folder lies outside Wine's own profile, so the tool gives it a protected ACL and reads
# it back; Wine keeps no ACL, so the tool is told to report what it read instead of refusing.
setup() { # setup <arguments...>: lumenbrook_setup.exe with the temporary profile
  CLAUDE_CONFIG_DIR="$(winpath "$profile/.claude")" CODEX_HOME="$(winpath "$profile/.codex")" \
    LUMENBROOK_SETUP_TEST_ACL_UNVERIFIED=1 \
    tools/wine-run "$release/lumenbrook_setup.exe" "$@" 2>&1 | sed 's/^/  /'
}
folder="$(winpath "$profile/AppData/Local/Lumenbrook")"
setup install --dir "$folder"
echo "== lumenbrook_setup.exe status"
setup status
echo "== the Claude Code commands it registered, run as Claude Code runs them (no shell)"
setup_id="5e7a0c3d-1b2f-4c6e-9d8a-7f6b5c4d3e2f"
python3 -c '
import json, sys
for event, groups in json.load(open(sys.argv[1]))["hooks"].items():
    for group in groups:
        for h in group["hooks"]:
            print(event, h["command"], *h["args"])' "$profile/.claude/settings.json" |
while read -r event command args; do
  rc=0
  printf '{"session_id":"%s","hook_event_name":"%s"}' "$setup_id" "$event" |
    tools/wine-run "$command" $args >"$demo/run.out" 2>&1 || rc=$?
  printf '  %s %-20s exit %d, %d bytes of output\n' "$command" "$args" "$rc" "$(wc -c <"$demo/run.out")"
done
echo "== lumenbrook_setup.exe uninstall"
setup uninstall --dir "$folder"
if cmp -s "$demo/settings.before.json" "$profile/.claude/settings.json"; then
  echo "  settings.json is byte for byte as it was before the install"
else
  echo "  settings.json differs from before the install" >&2
  exit 1
fi
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
sleep 0.2

echo "== events that arrived at the endpoint (time, kind, source, session hash)"
sed 's/^/  /' "$demo/events.txt"
python3 - "$demo/home-parent/lumenbrook/salt" "$claude_id" "$codex_id" "$setup_id" "$demo/events.txt" \
  integrations/events.json <<'EOF'
import hashlib, json, sys
salt = open(sys.argv[1], "rb").read()
agents = json.load(open(sys.argv[6]))["agents"]
want = {hashlib.sha256(salt + i.encode()).digest()[:8].hex(): s
        for i, s in ((sys.argv[2], "claude_code"), (sys.argv[3], "codex"),
                     (sys.argv[4], "claude_code"))}
lines = [l.split() for l in open(sys.argv[5]) if l.strip()]
# Claude Code's and Codex's events replayed, then Claude Code's through the commands
# lumenbrook_setup wrote
count = 2 * len(agents["claude_code"]) + len(agents["codex"])
ok = len(lines) == count and all(len(l) == 4 and want.get(l[3]) == l[2] for l in lines)
print("  %d events; every session hash is SHA-256(salt || session id) cut to 8 bytes: %s"
      % (len(lines), "yes" if ok else "NO"))
sys.exit(0 if ok else 1)
EOF

echo "== the window extension in the demo host (under Xvfb, 1280x720)"
export DEMO_BIN="$bin" DEMO_OUT="$demo"
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  wineserver -p >/dev/null 2>&1
  tools/wine-run "$DEMO_BIN/demo_host.exe" "$DEMO_BIN/lumenbrook_windows_windows.x86_64.dll" \
    "Z:$(echo "$DEMO_OUT/screenshot.bmp" | tr / "\\\\")" 2> >(sed "s/^/  stderr: /" >&2)
  rc=$?
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
  exit $rc'

python3 - "$demo/screenshot.bmp" "$demo/screenshot.png" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
off, = struct.unpack_from("<I", data, 10)
w, h, _, bpp = struct.unpack_from("<iiHH", data, 18)
assert bpp == 24
stride = (w * 3 + 3) & ~3
rows = []
for y in range(abs(h)):
    src = h - 1 - y if h > 0 else y
    row = data[off + src * stride: off + src * stride + w * 3]
    rgb = bytearray(row)
    rgb[0::3], rgb[2::3] = row[2::3], row[0::3]  # BGR -> RGB
    rows.append(b"\0" + bytes(rgb))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, abs(h), 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
open(sys.argv[2], "wb").write(png)
EOF
rm -f "$demo/screenshot.bmp"
echo "== screenshot: $demo/screenshot.png"
echo "== demo finished"
