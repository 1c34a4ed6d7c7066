## The app's side of the Lumenbrook window extension, as an autoload (Project Settings >
## Globals > Autoload: this script, name "LumenbrookWindows").
##
## The extension and the app talk only through the process environment: the app writes
## LUMENBROOK_WIN_ON_TOP, LUMENBROOK_WIN_PASSTHROUGH and LUMENBROOK_SHOW_OVER_FULL_SCREEN, and
## polls LUMENBROOK_FULL_SCREEN, LUMENBROOK_IDLE_SEC and LUMENBROOK_MAC_SIGNALS. The extension
## reads the inputs every 66 ms and writes the outputs on its own schedule; nothing notifies the
## app, so this node polls. Window handles in the texts are native handles (HWND) in decimal.
extends Node

## Emitted when another application goes full screen or comes back (LUMENBROOK_FULL_SCREEN).
signal full_screen_changed(full_screen: bool)
## Emitted when the idle time published by the extension changes (about every 2 s).
signal idle_seconds_changed(seconds: int)
## Emitted once per suspend (0), resume (1), lock (2) or unlock (3) of the Windows session.
signal day_signal(index: int)

## The overlay is recognised by this exact title (UTF-8, with U+00B7 MIDDLE DOT).
const OVERLAY_TITLE := "Lumenbrook \u00B7 overlay"
const MAX_POLYGON_POINTS := 512  # the extension reads at most 1024 numbers of a "poly" line

var full_screen := false
var idle_seconds := -1
var day_counts := PackedInt64Array([0, 0, 0, 0])

var _passthrough := {}  # native handle (int) -> line text without the handle
var _on_top := {}  # native handle (int) -> true
var _last_passthrough_text := ""
var _outlines := {}  # Texture2D -> [epsilon, its outline in texture pixels]


func _ready() -> void:
	var timer := Timer.new()
	timer.wait_time = 0.25
	timer.autostart = true
	timer.timeout.connect(poll)
	add_child(timer)


## The native handle (HWND) of a Window node, or of the main window with the default argument.
func native_handle(window: Window = null) -> int:
	if window == null:
		window = get_tree().root
	return DisplayServer.window_get_native_handle(DisplayServer.WINDOW_HANDLE,
			window.get_window_id())


## Lists a desk window in LUMENBROOK_WIN_ON_TOP (held topmost unless another app is full
## screen), or removes it.
func set_on_top(window: Window, on_top: bool) -> void:
	var handle := native_handle(window)
	if on_top:
		_on_top[handle] = true
	else:
		_on_top.erase(handle)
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


## Forgets a window's line (do this before the window is freed).
func forget(window: Window) -> void:
	var handle := native_handle(window)
	_passthrough.erase(handle)
	_on_top.erase(handle)
	_write_passthrough()
	_write_on_top()


## Creates a desk window: a native, borderless, transparent, unfocusable window. Unfocusable
## makes Godot create it with WS_EX_NOACTIVATE, which is what the extension takes for a desk
## window. force_native (Godot 4.3+) is what makes it a window of its own at all: with the default
## display/window/subwindows/embed_subwindows = true, any other Window is drawn inside its parent
## and the extension never sees it. Per-pixel transparency needs the project setting
## display/window/per_pixel_transparency/allowed as well.
func make_desk_window(size: Vector2i, position: Vector2i, title: String = "Lumenbrook desk") -> Window:
	var window := Window.new()
	window.force_native = true  # before it enters the tree: a native window from the start
	window.title = title
	window.borderless = true
	window.transparent = true  # the window's own flag...
	window.transparent_bg = true  # ...and its viewport's clear colour
	window.unfocusable = true
	window.size = size
	window.position = position
	add_child(window)
	return window


## Creates the overlay window: topmost, click-through, hidden while another app is full screen.
## The extension recognises it by its title, which it sees when Godot sets it (WM_SETTEXT): Godot
## creates every native window with an empty title and sets the title right after, so the title
## may be given before the window enters the tree. force_native as for desk windows.
func make_overlay(size: Vector2i, position: Vector2i) -> Window:
	return make_desk_window(size, position, OVERLAY_TITLE)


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


func _set_line(window: Window, line: String) -> void:
	_passthrough[native_handle(window)] = line
	_write_passthrough()


func _write_on_top() -> void:
	var parts := PackedStringArray()
	for h in _on_top:
		parts.append("%d" % h)
	# Any characters that are not digits separate the handles.
	OS.set_environment("LUMENBROOK_WIN_ON_TOP", " ".join(parts))


func _write_passthrough() -> void:
	var lines := PackedStringArray()
	for h in _passthrough:
		lines.append("%d %s" % [h, _passthrough[h]])
	var text := "\n".join(lines)
	# The extension reads at most 32767 characters; a longer text counts as empty.
	if text != _last_passthrough_text and text.length() <= 32767:
		_last_passthrough_text = text
		OS.set_environment("LUMENBROOK_WIN_PASSTHROUGH", text)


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
