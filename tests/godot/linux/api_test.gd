## The addon's API script (autoload Lumenbrook, class LumenbrookWindows) in the real Godot for
## Linux with an X server: native windows, the texts it writes, the polygons it makes, the
## signals from what the extension publishes (set here in the extension's place). Prints one
## "LBTEST ok|fail NAME[ -- DETAIL]" line per check and "LBTEST done" at the end.
extends Node

const PASSTHROUGH := "LUMENBROOK_WIN_PASSTHROUGH"
const ON_TOP := "LUMENBROOK_WIN_ON_TOP"


func _ready() -> void:
	await get_tree().process_frame
	_not_loaded()
	_native_windows()
	await _texts()
	await _length_limit()
	await _polygons()
	await _signals()
	print("LBTEST done")
	get_tree().quit()


func check(name: String, ok: bool, detail: Variant = "") -> void:
	if ok:
		print("LBTEST ok ", name)
	else:
		print("LBTEST fail %s -- %s" % [name, str(detail)])


func same(name: String, have: Variant, want: Variant) -> void:
	check(name, have == want, "have %s, want %s" % [var_to_str(have), var_to_str(want)])


func env(name: String) -> String:
	return OS.get_environment(name)


func frame() -> void:
	await get_tree().process_frame


# Returns after the API script's own Timer has polled once more (its poll() is connected first,
# so it has run when this resumes).
func _polled() -> void:
	var timer: Timer = Lumenbrook.get_children().filter(func(n: Node) -> bool: return n is Timer)[0]
	await timer.timeout


# No extension library runs on Linux: the API says so.
func _not_loaded() -> void:
	same("native_state without the extension", Lumenbrook.native_state(), "")
	same("native_version without the extension", Lumenbrook.native_version(), "")


func _native_windows() -> void:
	var main := get_window()
	var main_handle := Lumenbrook.native_handle()
	check("the main window has a handle", main_handle != 0, main_handle)
	same("native_handle(main) is the default", Lumenbrook.native_handle(main), main_handle)
	var windows := [Lumenbrook.make_desk_window(Vector2i(200, 120), Vector2i(10, 10), "desk a"),
			Lumenbrook.make_desk_window(Vector2i(160, 90), Vector2i(300, 10)),
			Lumenbrook.make_overlay(Vector2i(240, 60), Vector2i(10, 300))]
	var ids := {}
	var handles := {}
	for w: Window in windows:
		var id := w.get_window_id()
		var h := Lumenbrook.native_handle(w)
		var what := "window '%s'" % w.title
		check(what + " is not embedded", not w.is_embedded())
		check(what + " has a window id of its own",
				id != DisplayServer.INVALID_WINDOW_ID and id != main.get_window_id(), id)
		check(what + " has a handle of its own", h != 0 and h != main_handle, h)
		same(what + ": the handle is its window's", h,
				DisplayServer.window_get_native_handle(DisplayServer.WINDOW_HANDLE, id))
		var flags := {"borderless": DisplayServer.WINDOW_FLAG_BORDERLESS,
				"transparent": DisplayServer.WINDOW_FLAG_TRANSPARENT,
				"unfocusable": DisplayServer.WINDOW_FLAG_NO_FOCUS}
		for flag: String in flags:
			check(what + " is " + flag, DisplayServer.window_get_flag(flags[flag], id))
		ids[id] = true
		handles[h] = true
	same("three window ids", ids.size(), 3)
	same("three handles", handles.size(), 3)
	same("the default title", windows[1].title, "Lumenbrook desk")
	same("the overlay's title", windows[2].title, LumenbrookWindows.OVERLAY_TITLE)
	for w: Window in windows:
		w.queue_free()


# The texts after making, hiding, showing and forgetting windows.
func _texts() -> void:
	await frame()
	same("no lines when no window is left", [env(PASSTHROUGH), env(ON_TOP)], ["", ""])
	var a := Lumenbrook.make_desk_window(Vector2i(200, 120), Vector2i(10, 10))
	var b := Lumenbrook.make_desk_window(Vector2i(200, 120), Vector2i(250, 10))
	var o := Lumenbrook.make_overlay(Vector2i(200, 60), Vector2i(10, 300))
	var ha := Lumenbrook.native_handle(a)
	var hb := Lumenbrook.native_handle(b)
	var ho := Lumenbrook.native_handle(o)
	same("a window without a line is in no text", env(PASSTHROUGH), "")
	Lumenbrook.catch_inside(a, PackedVector2Array([Vector2(1, 2), Vector2(30.5, 4),
			Vector2(5, 60.25)]))
	var line_a := "%d poly 1.0 2.0 30.5 4.0 5.0 60.2" % ha
	same("catch_inside", env(PASSTHROUGH), line_a)
	Lumenbrook.catch_everywhere(b)
	Lumenbrook.pass_everywhere(o)
	same("three lines", env(PASSTHROUGH), "%s\n%d catch\n%d pass" % [line_a, hb, ho])
	Lumenbrook.set_on_top(b, true)
	Lumenbrook.set_on_top(o, true)
	same("two listed", env(ON_TOP), "%d %d" % [hb, ho])
	check("in effect", Lumenbrook.passthrough_in_effect())

	b.hide()
	same("hidden: no handle", Lumenbrook.native_handle(b), 0)
	same("hidden: no line", env(PASSTHROUGH), "%s\n%d pass" % [line_a, ho])
	same("hidden: not listed", env(ON_TOP), "%d" % ho)
	b.show()
	var hb2 := Lumenbrook.native_handle(b)
	check("shown again: a new handle", hb2 != 0 and hb2 != hb, [hb, hb2])
	same("shown again: its line with the new handle", env(PASSTHROUGH),
			"%s\n%d catch\n%d pass" % [line_a, hb2, ho])
	same("shown again: listed with the new handle", env(ON_TOP), "%d %d" % [hb2, ho])

	Lumenbrook.forget(o)
	same("forgotten: no line", env(PASSTHROUGH), "%s\n%d catch" % [line_a, hb2])
	same("forgotten: not listed", env(ON_TOP), "%d" % hb2)
	Lumenbrook.set_on_top(b, false)
	same("taken off the list", env(ON_TOP), "")
	a.queue_free()
	await frame()
	same("freed: its line goes", env(PASSTHROUGH), "%d catch" % hb2)
	b.queue_free()
	o.queue_free()
	await frame()
	same("all freed", [env(PASSTHROUGH), env(ON_TOP)], ["", ""])
	check("in effect at the end", Lumenbrook.passthrough_in_effect())


# A text of exactly MAX_PASSTHROUGH_LENGTH characters is written; one character more is not, the
# environment keeps the last text that fitted, and the poll's retries do not write it either.
func _length_limit() -> void:
	var windows: Array[Window] = []
	for i in 5:
		windows.append(Lumenbrook.make_desk_window(Vector2i(100, 100), Vector2i(10 + 20 * i, 10)))
	var full := PackedVector2Array()
	full.resize(LumenbrookWindows.MAX_POLYGON_POINTS)
	full.fill(Vector2(1000, 1000))  # "1000.0 1000.0": 13 characters and a blank a point
	for i in 4:
		Lumenbrook.catch_inside(windows[i], full)
	var last := windows[4]
	var used := env(PASSTHROUGH).length() + 1 + ("%d poly" % Lumenbrook.native_handle(last)).length()
	var room := LumenbrookWindows.MAX_PASSTHROUGH_LENGTH - used
	var exact := PackedVector2Array()
	exact.resize(room / 14)
	exact.fill(Vector2(1000, 1000))
	for k in room % 14:  # each 10000.0 instead of 1000.0 is one character more
		if k % 2 == 0:
			exact[k / 2].x = 10000
		else:
			exact[k / 2].y = 10000
	Lumenbrook.catch_inside(last, exact)
	var at_limit := env(PASSTHROUGH)
	same("a text at the limit is written", at_limit.length(),
			LumenbrookWindows.MAX_PASSTHROUGH_LENGTH)
	check("at the limit: in effect", Lumenbrook.passthrough_in_effect())
	var over := exact.duplicate()
	over[7].x = 10000  # the widened coordinates above are in points 0 to 6: one character more
	Lumenbrook.catch_inside(last, over)
	same("the refused text is one character longer", Lumenbrook._passthrough_text().length(),
			LumenbrookWindows.MAX_PASSTHROUGH_LENGTH + 1)
	check("over the limit: not in effect", not Lumenbrook.passthrough_in_effect())
	same("over the limit: the last text stays", env(PASSTHROUGH), at_limit)
	await _polled()
	await _polled()
	check("the polls do not write it", env(PASSTHROUGH) == at_limit
			and not Lumenbrook.passthrough_in_effect())
	Lumenbrook.pass_everywhere(last)
	check("shorter again: in effect", Lumenbrook.passthrough_in_effect())
	same("shorter again: read back", env(PASSTHROUGH), Lumenbrook._passthrough_text())
	for w in windows:
		w.queue_free()
	await frame()


# Polygons in window client pixels for a known layout, with content scale factors 1 and 1.5 (the
# viewport then has 1/1.5 of the window's pixels).
func _polygons() -> void:
	var d := Lumenbrook.make_desk_window(Vector2i(400, 300), Vector2i(50, 50))
	var holder := Node2D.new()
	holder.position = Vector2(10, 5)
	d.add_child(holder)
	var panel := ColorRect.new()
	panel.position = Vector2(30, 40)
	panel.size = Vector2(100, 50)
	holder.add_child(panel)

	var image := Image.create_empty(64, 48, false, Image.FORMAT_RGBA8)
	image.fill(Color(0, 0, 0, 0))
	image.fill_rect(Rect2i(16, 8, 32, 32), Color.WHITE)  # opaque texture pixels 16..47, 8..39
	var sprite := Sprite2D.new()
	sprite.texture = ImageTexture.create_from_image(image)
	sprite.position = Vector2(200, 100)  # centred: texture pixel (0, 0) at (168, 76)
	d.add_child(sprite)
	await frame()

	for factor: float in [1.0, 1.5]:
		d.content_scale_factor = factor
		await frame()
		var what := " at content scale %.1f" % factor
		same("window size" + what, DisplayServer.window_get_size(d.get_window_id()),
				Vector2i(400, 300))
		same("viewport size" + what, d.get_visible_rect().size, Vector2(400, 300) / factor)
		same("polygon_of_control" + what, Lumenbrook.polygon_of_control(panel),
				PackedVector2Array([Vector2(40, 45), Vector2(140, 45), Vector2(140, 95),
				Vector2(40, 95)]) * Transform2D.IDENTITY.scaled(Vector2(factor, factor)))
		var outline := Lumenbrook.polygon_of_sprite(sprite)
		var box := Rect2(outline[0], Vector2.ZERO) if outline.size() > 0 else Rect2()
		for p in outline:
			box = box.expand(p)
		var want := Rect2(Vector2(184, 84) * factor, Vector2(32, 32) * factor)
		check("polygon_of_sprite" + what + ": the opaque square, to a pixel",
				outline.size() >= 4 and absf(box.position.x - want.position.x) <= factor
				and absf(box.position.y - want.position.y) <= factor
				and absf(box.end.x - want.end.x) <= factor
				and absf(box.end.y - want.end.y) <= factor,
				"outline %s, box %s, want %s" % [outline, box, want])
	Lumenbrook.catch_inside(d, Lumenbrook.polygon_of_control(panel))
	same("the scaled polygon in the text", env(PASSTHROUGH),
			"%d poly 60.0 67.5 210.0 67.5 210.0 142.5 60.0 142.5" % Lumenbrook.native_handle(d))
	d.queue_free()
	await frame()


# What the extension publishes, set here in its place; the API's own Timer reads it.
func _signals() -> void:
	var got := []
	Lumenbrook.full_screen_changed.connect(func(on: bool) -> void: got.append(["full", on]))
	Lumenbrook.idle_seconds_changed.connect(func(s: int) -> void: got.append(["idle", s]))
	Lumenbrook.day_signal.connect(func(i: int) -> void: got.append(["day", i]))
	var sixteen := []
	for i in 16:
		sixteen.append(["day", 2])
	var rows := [
		["LUMENBROOK_FULL_SCREEN", "1", [["full", true]]],
		["LUMENBROOK_FULL_SCREEN", "1", []],
		["LUMENBROOK_FULL_SCREEN", "true", [["full", false]]],  # only "1" means yes
		["LUMENBROOK_FULL_SCREEN", "1", [["full", true]]],
		["LUMENBROOK_FULL_SCREEN", "0", [["full", false]]],
		["LUMENBROOK_IDLE_SEC", "12", [["idle", 12]]],
		["LUMENBROOK_IDLE_SEC", "12", []],
		["LUMENBROOK_IDLE_SEC", "soon", []],
		["LUMENBROOK_IDLE_SEC", "0", [["idle", 0]]],
		["LUMENBROOK_MAC_SIGNALS", "0 0 1 0", [["day", 2]]],
		["LUMENBROOK_MAC_SIGNALS", "1 1 1 2", [["day", 0], ["day", 1], ["day", 3], ["day", 3]]],
		["LUMENBROOK_MAC_SIGNALS", "1 1 1 2", []],
		["LUMENBROOK_MAC_SIGNALS", "1 1 41 2", sixteen],  # at most 16 a poll
		["LUMENBROOK_MAC_SIGNALS", "1 1", []],  # not four counts
		["LUMENBROOK_MAC_SIGNALS", "1 1 42 2", [["day", 2]]],
		["LUMENBROOK_MAC_SIGNALS", "4294967295 1 42 2", sixteen.map(func(_e) -> Array:
				return ["day", 0])],
		["LUMENBROOK_MAC_SIGNALS", "0 1 42 2", [["day", 0]]],  # modulo 2^32
	]
	for i in rows.size():
		var row: Array = rows[i]
		OS.set_environment(row[0], row[1])
		await _polled()
		same("row %d, %s=%s" % [i + 1, row[0], row[1]], got, row[2])
		got.clear()
	same("the published variables", [Lumenbrook.full_screen, Lumenbrook.idle_seconds,
			Lumenbrook.day_counts], [false, 0, PackedInt64Array([0, 1, 42, 2])])
