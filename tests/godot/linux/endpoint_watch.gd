## The main scene beside the example endpoint (autoload LumenbrookEvents): prints "LBREADY" once
## the endpoint listens, one "LBEVENT <json>" line per agent_event signal, and ends the run when
## the file res://lumenbrook_test/stop appears.
extends Node


func _ready() -> void:
	LumenbrookEvents.agent_event.connect(_on_event)
	print("LBREADY")


func _on_event(kind: String, source: String, session_hash: String, ts: int) -> void:
	print("LBEVENT ", JSON.stringify({"kind": kind, "source": source,
			"session_hash": session_hash, "ts": ts}))


func _process(_delta: float) -> void:
	if FileAccess.file_exists("res://lumenbrook_test/stop"):
		get_tree().quit()
