## The app's event endpoint: what lumenbrook_hook.exe posts to.
##
## The hook program sends one request per agent event over a fresh connection:
##
##   POST /event HTTP/1.1
##   Host: 127.0.0.1:47474
##   Content-Type: application/json
##   Content-Length: <n>
##   Connection: close
##
##   {"kind":"turn_start","source":"claude_code","session_hash":"3f2a9c1d00aa11bb","ts":1766272800}
##
## kind is one of KINDS below and source one of SOURCES (both lists, DEFAULT_PORT and the URL_
## constants are written from the hook's tables by lumenbrook_integrations, which keeps them
## current); session_hash is 16 lowercase hex digits, the same for every event of one agent
## session; ts is Unix time in seconds. The hook gives up 200 ms after it started, so the endpoint
## must accept at once, and should answer and close as soon as the body is in: then the hook's run
## ends early. What it answers is never read.
## Listen on 127.0.0.1 only (the events are for this user's desktop).
##
## The body is parsed as JSON and checked member by member. An event of a kind or source this
## script does not know (a newer hook, another sender) is answered and ignored: no signal.
extends Node

signal agent_event(kind: String, source: String, session_hash: String, ts: int)

const KINDS := ["session_start", "turn_start", "still_busy", "turn_end", "tool_fail",
		"needs_input", "session_end"]
const SOURCES := ["claude_code", "codex"]
const DEFAULT_PORT := 47474
# LUMENBROOK_EVENT_URL's form: URL_START, the port in 1 to URL_PORT_DIGITS digits, URL_PATH.
const URL_START := "http://127.0.0.1:"
const URL_PORT_DIGITS := 6
const URL_PATH := "/event"
# The hook's buffer for LUMENBROOK_EVENT_URL in bytes, terminator included.
const URL_CAPACITY := 256
const MAX_REQUEST_BYTES := 4096  # the hook's request is about 230 bytes
const GIVE_UP_MSEC := 2000  # a connection that never completes its request is dropped

var _server := TCPServer.new()
var _pending: Array[Dictionary] = []  # {peer, data, since}


func _ready() -> void:
	var url := OS.get_environment("LUMENBROOK_EVENT_URL")
	var port := event_port_of(url)
	if port == 0:
		push_warning("Lumenbrook: LUMENBROOK_EVENT_URL \"%s\" switches the hook's events off" % url)
		return
	var err := _server.listen(port, "127.0.0.1")
	if err != OK:
		push_warning("Lumenbrook: cannot listen on 127.0.0.1:%d (error %d)" % [port, err])


## The port the hook posts to for a value of LUMENBROOK_EVENT_URL ("" when unset), by the
## hook's own rule: DEFAULT_PORT for "" and for a value of 256 bytes of UTF-8 or more (too long
## for the hook, which counts it as unset); the port of a URL of the form above when it is 1 to
## 65535; otherwise 0, and the hook sends nothing.
static func event_port_of(url: String) -> int:
	var length := url.to_utf8_buffer().size()
	if length == 0 or length >= URL_CAPACITY:
		return DEFAULT_PORT
	if not url.begins_with(URL_START):
		return 0
	var port := 0
	var digits := 0
	var at := URL_START.length()
	while digits < URL_PORT_DIGITS and at + digits < url.length() \
			and url.unicode_at(at + digits) >= 48 and url.unicode_at(at + digits) <= 57:
		port = port * 10 + url.unicode_at(at + digits) - 48
		digits += 1
	if digits == 0 or url.substr(at + digits) != URL_PATH or port < 1 or port > 65535:
		return 0
	return port


# Every frame: take new connections and read what has arrived. At 60 frames a second a request
# waits at most about 17 ms, well inside the hook's 200 ms.
func _process(_delta: float) -> void:
	while _server.is_connection_available():
		_pending.append({"peer": _server.take_connection(), "data": PackedByteArray(),
				"since": Time.get_ticks_msec()})
	for i in range(_pending.size() - 1, -1, -1):
		if _serve(_pending[i]):
			_pending.remove_at(i)


# Returns true when the connection is finished with.
func _serve(c: Dictionary) -> bool:
	var peer: StreamPeerTCP = c.peer
	peer.poll()
	var data: PackedByteArray = c.data
	var available := peer.get_available_bytes()
	if available > 0:
		var got: Array = peer.get_data(available)
		if got[0] == OK:
			data.append_array(got[1])
			c.data = data
	var text := data.get_string_from_ascii()
	var head_end := text.find("\r\n\r\n")
	if head_end >= 0:
		var length := -1
		for line in text.substr(0, head_end).split("\r\n"):
			if line.to_lower().begins_with("content-length:"):
				length = line.substr(15).strip_edges().to_int()
		var body_start := head_end + 4
		if length >= 0 and data.size() >= body_start + length:
			var body := data.slice(body_start, body_start + length).get_string_from_utf8()
			var event = null
			var json := JSON.new()  # JSON.parse_string would print an error for every bad body
			if text.begins_with("POST /event ") and json.parse(body) == OK:
				event = json.data
			if _is_event(event):
				if event.kind in KINDS and event.source in SOURCES:
					agent_event.emit(event.kind, event.source, event.session_hash, int(event.ts))
				peer.put_data("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n".to_ascii_buffer())
			else:
				peer.put_data("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n".to_ascii_buffer())
			peer.disconnect_from_host()
			return true
	# A hook that reached its deadline closes before its request is complete: drop it.
	if peer.get_status() != StreamPeerTCP.STATUS_CONNECTED or data.size() > MAX_REQUEST_BYTES \
			or Time.get_ticks_msec() - c.since > GIVE_UP_MSEC:
		peer.disconnect_from_host()
		return true
	return false


# A JSON object with the four members, each of the type the hook sends (JSON numbers are floats).
static func _is_event(event) -> bool:
	return event is Dictionary and event.get("kind") is String \
			and event.get("source") is String and event.get("session_hash") is String \
			and (event.get("ts") is float or event.get("ts") is int)
