class_name LumenbrookWindows
extends Node
## The app's side of the Lumenbrook window extension: native desk windows and the overlay, the
## texts the extension reads, and what it publishes.
##
## Use one instance as an autoload: Project Settings > Globals > Autoload, this script, with a
## name other than the class name (Godot refuses an autoload named like a class); the examples
## and the demo project call it [code]Lumenbrook[/code]. Use this file as it is; build on it
## rather than copying it.
##
## The extension and the app talk only through the process environment: this node writes
## LUMENBROOK_WIN_ON_TOP, LUMENBROOK_WIN_PASSTHROUGH and LUMENBROOK_SHOW_OVER_FULL_SCREEN, and
## polls LUMENBROOK_FULL_SCREEN, LUMENBROOK_IDLE_SEC, LUMENBROOK_MAC_SIGNALS and
## LUMENBROOK_NATIVE_STATE. Window handles in those texts are native handles (HWND) in decimal.
##
## Native windows are made the one way Godot accepts: hidden first, then
## [member Window.force_native], then into the tree, then shown. Godot destroys a native window
## when it is hidden and makes a new one when it is shown again, so everything here is kept by
## [Window], and each window's handle is taken after it is shown and again on every
## [signal Window.visibility_changed]; a hidden window has no handle and no line in the texts.

## Emitted when another application goes full screen or comes back (LUMENBROOK_FULL_SCREEN).
signal full_screen_changed(full_screen: bool)
## Emitted when the idle time published by the extension changes (about every 2 s).
signal idle_seconds_changed(seconds: int)
## Emitted once per suspend (0), resume (1), lock (2) or unlock (3) of the Windows session.
signal day_signal(index: int)

# The values of OVERLAY_TITLE, MAX_POLYGON_POINTS and MAX_PASSTHROUGH_LENGTH are written from the
# extension's rules (lb_desk.h) by lumenbrook_integrations, which keeps them current.
## The overlay is recognised by this exact title (UTF-8, with U+00B7 MIDDLE DOT).
const OVERLAY_TITLE := "Lumenbrook \u00B7 overlay"
## The extension reads at most 1024 numbers of a "poly" line.
const MAX_POLYGON_POINTS := 512
## The longest LUMENBROOK_WIN_PASSTHROUGH value Godot can set: Windows allows 32767 characters
## for the name (26), "=", the value and the terminator together.
const MAX_PASSTHROUGH_LENGTH := 32739

## Another application is full screen.
var full_screen := false
## Seconds since the user's last input anywhere, -1 while unknown.
var idle_seconds := -1
## Suspend, resume, lock and unlock counts.
var day_counts := PackedInt64Array([0, 0, 0, 0])

var _passthrough := {}  # Window -> line text without the handle
var _on_top := {}  # Window -> true
var _watched := {}  # Window -> the Callable connected to its visibility_changed
var _handles := {}  # Window -> its native handle, 0 while it has none
var _passthrough_in_effect := ""  # the text last read back from the environment
var _outlines := {}  # Texture2D -> [epsilon, its outline in texture pixels]


func _ready() -> void:
	var timer := Timer.new()
	timer.wait_time = 0.25
	timer.autostart = true
	timer.timeout.connect(poll)
	add_child(timer)


## What the extension decided at start-up, the first word of LUMENBROOK_NATIVE_STATE:
## [code]"active"[/code] (windows are served), [code]"embedded"[/code] (a game run inside the
## editor's Game view: left alone; switch embedding off for desk windows), [code]"editor"[/code]
## (an editor process), [code]"failed"[/code] (no window hook: only windows that exist at the
## first tick are served), or [code]""[/code] when the extension is not loaded (Linux and every
## platform but Windows, Godot older than 4.3, the Windows editor's own do-nothing library).
func native_state() -> String:
	return OS.get_environment("LUMENBROOK_NATIVE_STATE").get_slice(" ", 0)


## The version of the loaded extension library, or "" when none is loaded.
func native_version() -> String:
	var state := OS.get_environment("LUMENBROOK_NATIVE_STATE")
	return state.get_slice(" ", 1) if state.contains(" ") else ""


## The native handle (HWND) of a window, or of the main window with the default argument; 0 when
## the window has no native window of its own: not in the tree, hidden (Godot destroyed it), or
## drawn inside another window, whose window id would name that other window.
func native_handle(window: Window = null) -> int:
	if window == null:
		window = get_tree().root
	if not window.is_inside_tree() or not window.visible or window.is_embedded():
		return 0
	var id := window.get_window_id()
	if id == DisplayServer.INVALID_WINDOW_ID:
		return 0
	return DisplayServer.window_get_native_handle(DisplayServer.WINDOW_HANDLE, id)


## Creates a desk window under this node: a native, borderless, transparent, unfocusable window.
## Unfocusable makes Godot create it with WS_EX_NOACTIVATE, which is what the extension takes for
## a desk window. Per-pixel transparency needs the project setting
## display/window/per_pixel_transparency/allowed as well.
func make_desk_window(size: Vector2i, position: Vector2i,
		title: String = "Lumenbrook desk") -> Window:
	var window := Window.new()
	window.visible = false  # Window.new() is visible, and Godot refuses force_native then
	window.force_native = true  # a window of its own, not drawn inside the main window
	window.title = title  # Godot sets it (WM_SETTEXT) right after it creates the window
	window.borderless = true
	window.transparent = true  # the window's own flag...
	window.transparent_bg = true  # ...and its viewport's clear colour
	window.unfocusable = true
	window.size = size
	window.position = position
	_watch(window)
	window.tree_exiting.connect(forget.bind(window))
	add_child(window)
	window.show()  # the native window exists from here on
	_on_visibility_changed(window)
	return window


## Creates the overlay window: topmost, click-through, hidden while another app is full screen.
## The extension recognises it by its title.
func make_overlay(size: Vector2i, position: Vector2i) -> Window:
	return make_desk_window(size, position, OVERLAY_TITLE)


## Lists a desk window in LUMENBROOK_WIN_ON_TOP (held topmost unless another app is full
## screen), or removes it. It stays listed across hiding and showing.
func set_on_top(window: Window, on_top: bool) -> void:
	if on_top:
		_watch(window)
		_on_top[window] = true
	else:
		_on_top.erase(window)
	_write_on_top()


## Asks that the overlay and listed windows stay as they are while another application is full
## screen. Only the exact text "1" means yes.
func set_show_over_full_screen(enabled: bool) -> void:
	OS.set_environment("LUMENBROOK_SHOW_OVER_FULL_SCREEN", "1" if enabled else "0")


## Clicks pass through the whole desk window.
func pass_everywhere(window: Window) -> void:
	_set_line(window, "pass")


## Clicks are caught by the whole desk window (also what a window without a line gets).
func catch_everywhere(window: Window) -> void:
	_set_line(window, "catch")


## Clicks are caught inside the polygon (window client pixels) and pass everywhere else.
func catch_inside(window: Window, polygon: PackedVector2Array) -> void:
	if polygon.size() > MAX_POLYGON_POINTS:
		polygon = Geometry2D.convex_hull(polygon)
	if polygon.size() > MAX_POLYGON_POINTS:
		polygon = polygon.slice(0, MAX_POLYGON_POINTS)
	var parts := PackedStringArray(["poly"])
	for p in polygon:
		# "%.1f" always writes '.' as the decimal point, whatever the user's locale.
		parts.append("%.1f %.1f" % [p.x, p.y])
	_set_line(window, " ".join(parts))


## The polygon of a Control's rectangle in its window's client pixels.
func polygon_of_control(control: Control) -> PackedVector2Array:
	var to_window := control.get_viewport().get_final_transform() \
			* control.get_global_transform_with_canvas()
	var s := control.size
	return PackedVector2Array([to_window * Vector2(0, 0), to_window * Vector2(s.x, 0),
			to_window * Vector2(s.x, s.y), to_window * Vector2(0, s.y)])


## The outline of a Sprite2D's opaque pixels in its window's client pixels: the largest outline
## of the texture's alpha, simplified (epsilon in texture pixels). The extension takes one
## polygon per window, so separate parts of the sprite are not caught. The whole texture is
## traced (no frames, region or flip). Tracing is slow, so each texture's outline is traced once
## and kept; a call then only maps it into the window.
func polygon_of_sprite(sprite: Sprite2D, epsilon: float = 2.0) -> PackedVector2Array:
	var kept: Array = _outlines.get(sprite.texture, [])  # [epsilon, outline]
	if kept.is_empty() or kept[0] != epsilon:
		kept = [epsilon, _trace_outline(sprite.texture, epsilon)]
		_outlines[sprite.texture] = kept
	var outline: PackedVector2Array = kept[1]
	var to_window := sprite.get_viewport().get_final_transform() \
			* sprite.get_global_transform_with_canvas()
	var origin := sprite.get_rect().position  # texture pixel (0, 0) in the sprite's own space
	var result := PackedVector2Array()
	for p in outline:
		result.append(to_window * (origin + p))
	return result


## Forgets a window's line and listing (done by itself for windows made here when they leave
## the tree).
func forget(window: Window) -> void:
	if _watched.has(window):
		if window.visibility_changed.is_connected(_watched[window]):
			window.visibility_changed.disconnect(_watched[window])
		_watched.erase(window)
	_passthrough.erase(window)
	_on_top.erase(window)
	_handles.erase(window)
	_write_all()


## Whether the passthrough lines last set are in effect: false while the text is too long for
## the environment or a write did not take (OS.set_environment answers nothing, so each write is
## read back).
func passthrough_in_effect() -> bool:
	return _passthrough_in_effect == _passthrough_text()


## Reads what the extension published; the Timer of _ready() calls it four times a second.
func poll() -> void:
	var fs := OS.get_environment("LUMENBROOK_FULL_SCREEN") == "1"
	if fs != full_screen:
		full_screen = fs
		full_screen_changed.emit(fs)
	var idle_text := OS.get_environment("LUMENBROOK_IDLE_SEC")
	if idle_text.is_valid_int() and idle_text.to_int() != idle_seconds:
		idle_seconds = idle_text.to_int()
		idle_seconds_changed.emit(idle_seconds)
	# "suspend resume lock unlock", four unsigned counts that only grow (modulo 2^32).
	var counts := OS.get_environment("LUMENBROOK_MAC_SIGNALS").split(" ")
	if counts.size() == 4:
		for i in 4:
			var now := counts[i].to_int()
			var step := (now - day_counts[i]) & 0xFFFFFFFF
			day_counts[i] = now
			for _n in mini(step, 16):
				day_signal.emit(i)
	if not passthrough_in_effect():
		_write_passthrough()  # try again what did not take


func _watch(window: Window) -> void:
	if _watched.has(window):
		return
	_watched[window] = _on_visibility_changed.bind(window)
	window.visibility_changed.connect(_watched[window])
	_handles[window] = native_handle(window)


# Shown: a new native window and a new handle. Hidden: none until the next show.
func _on_visibility_changed(window: Window) -> void:
	_handles[window] = native_handle(window)
	_write_all()


func _set_line(window: Window, line: String) -> void:
	_watch(window)
	_passthrough[window] = line
	_write_passthrough()


func _write_all() -> void:
	_write_on_top()
	_write_passthrough()


func _write_on_top() -> void:
	var parts := PackedStringArray()
	for window in _on_top:
		if _handles.get(window, 0) != 0:
			parts.append("%d" % _handles[window])
	# Any characters that are not digits separate the handles.
	OS.set_environment("LUMENBROOK_WIN_ON_TOP", " ".join(parts))


func _passthrough_text() -> String:
	var lines := PackedStringArray()
	for window in _passthrough:
		if _handles.get(window, 0) != 0:
			lines.append("%d %s" % [_handles[window], _passthrough[window]])
	return "\n".join(lines)


func _write_passthrough() -> void:
	var text := _passthrough_text()
	if text == _passthrough_in_effect or text.length() > MAX_PASSTHROUGH_LENGTH:
		return
	OS.set_environment("LUMENBROOK_WIN_PASSTHROUGH", text)
	# The write counts only once the environment holds it.
	if OS.get_environment("LUMENBROOK_WIN_PASSTHROUGH") == text:
		_passthrough_in_effect = text


static func _trace_outline(texture: Texture2D, epsilon: float) -> PackedVector2Array:
	var image := texture.get_image()
	if image.is_compressed():
		image.decompress()
	var bitmap := BitMap.new()
	bitmap.create_from_image_alpha(image, 0.1)
	var outlines := bitmap.opaque_to_polygons(Rect2i(Vector2i.ZERO, image.get_size()), epsilon)
	var best := PackedVector2Array()
	var best_area := 0.0
	for outline in outlines:
		var area := absf(_area(outline))
		if area > best_area:
			best_area = area
			best = outline
	return best


static func _area(polygon: PackedVector2Array) -> float:
	var a := 0.0
	for i in polygon.size():
		var p := polygon[i]
		var q := polygon[(i + 1) % polygon.size()]
		a += p.x * q.y - q.x * p.y
	return a / 2.0
