## Test only (added to a staged copy of the demo project, never shipped): writes the variables
## the extension publishes to the file named by LB_GODOT_REPORT a few times a second, so that a
## program outside Godot can read them; quits when a file of the same name plus ".quit" appears.
## In the editor (the script is a tool) it prints them once instead.
@tool
extends Node

const NAMES := ["LUMENBROOK_NATIVE_STATE", "LUMENBROOK_FULL_SCREEN", "LUMENBROOK_IDLE_SEC",
		"LUMENBROOK_MAC_SIGNALS", "LUMENBROOK_WIN_ON_TOP", "LUMENBROOK_WIN_PASSTHROUGH"]

var _path := OS.get_environment("LB_GODOT_REPORT")
var _wait := 0.0


func _ready() -> void:
	if Engine.is_editor_hint():
		print("LB_REPORT editor ", _text().strip_edges().replace("\n", " | "))


# One line NAME=value per variable that is set; an unset one has no line.
func _text() -> String:
	var lines := PackedStringArray()
	for name in NAMES:
		if OS.has_environment(name):
			lines.append("%s=%s" % [name, OS.get_environment(name)])
	return "\n".join(lines) + "\n"


func _process(delta: float) -> void:
	if Engine.is_editor_hint() or _path == "":
		return
	_wait -= delta
	if _wait > 0.0:
		return
	_wait = 0.1
	var part := _path + ".part"
	var f := FileAccess.open(part, FileAccess.WRITE)
	if f != null:
		f.store_string(_text())
		f.close()
		DirAccess.rename_absolute(part, _path)  # whole reports only
	if FileAccess.file_exists(_path + ".quit"):
		get_tree().quit()
