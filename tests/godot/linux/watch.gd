## A second autoload beside a shipped scene: lets it run, prints what it made (its windows and
## the texts the extension reads) as "LBWATCH <json>", shows the scene's node "Bubble" when it
## has one and prints again, then ends the run.
extends Node


func _ready() -> void:
	await _frames(30)
	_report("first")
	var bubble := get_tree().current_scene.get_node_or_null("Bubble") as CanvasItem
	if bubble != null:
		bubble.show()
		await _frames(10)
		_report("bubble shown")
	get_tree().quit()


func _frames(n: int) -> void:
	for i in n:
		await get_tree().process_frame


func _report(moment: String) -> void:
	var windows := []
	for w: Window in _windows(get_tree().root):
		windows.append({"title": w.title, "embedded": w.is_embedded(),
				"handle": Lumenbrook.native_handle(w)})
	print("LBWATCH ", JSON.stringify({"moment": moment, "windows": windows,
			"main": Lumenbrook.native_handle(),
			"passthrough": OS.get_environment("LUMENBROOK_WIN_PASSTHROUGH"),
			"on_top": OS.get_environment("LUMENBROOK_WIN_ON_TOP")}))


func _windows(node: Node) -> Array:
	var out := []
	for child in node.get_children():
		if child is Window:
			out.append(child)
		out.append_array(_windows(child))
	return out
