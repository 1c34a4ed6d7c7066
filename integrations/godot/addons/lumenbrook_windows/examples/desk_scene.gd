## An example main scene for a desk companion, using the LumenbrookWindows and
## LumenbrookEvents autoloads (examples/lumenbrook_windows.gd and examples/event_endpoint.gd).
##
## The main window is a desk window: borderless, transparent, unfocusable. Godot creates an
## unfocusable window with WS_EX_NOACTIVATE, which is what makes the extension treat it as a
## desk window (bottom of the z-order, never activated, clicks pass outside its shape). In the
## project settings: display/window/size/borderless, .../transparent, .../no_focus, and
## display/window/per_pixel_transparency/allowed, all on.
extends Node2D

@export var pet: Sprite2D  ## clicks are caught on the sprite's opaque pixels only
@export var speech_bubble: Control  ## and on this panel's rectangle, while it is shown

var overlay: Window


func _ready() -> void:
	var main := get_window()
	print("main window HWND ", LumenbrookWindows.native_handle(main))

	# The overlay: topmost, click-through, hidden while another app is full screen.
	overlay = await LumenbrookWindows.make_overlay(Vector2i(480, 120), Vector2i(40, 40))

	# Keep the pet above other apps while the user wants it, and over full-screen apps too.
	LumenbrookWindows.set_on_top(main, true)
	LumenbrookWindows.set_show_over_full_screen(false)

	LumenbrookWindows.full_screen_changed.connect(_on_full_screen_changed)
	LumenbrookWindows.idle_seconds_changed.connect(_on_idle)
	LumenbrookWindows.day_signal.connect(_on_day_signal)
	LumenbrookEvents.agent_event.connect(_on_agent_event)
	_update_shape()


func _process(_delta: float) -> void:
	# Cheap to call every frame: the text is written only when it changed.
	_update_shape()


func _update_shape() -> void:
	if speech_bubble != null and speech_bubble.visible:
		# One polygon per window: while the bubble shows, catch clicks on its rectangle.
		LumenbrookWindows.catch_inside(get_window(),
				LumenbrookWindows.polygon_of_control(speech_bubble))
	elif pet != null:
		LumenbrookWindows.catch_inside(get_window(), LumenbrookWindows.polygon_of_sprite(pet))
	else:
		LumenbrookWindows.pass_everywhere(get_window())


func _on_full_screen_changed(full_screen: bool) -> void:
	# The extension has already stepped back (unless show-over-full-screen is "1").
	print("another app is full screen: ", full_screen)


func _on_idle(seconds: int) -> void:
	if seconds > 300:
		print("the user is away; the pet may sleep")


func _on_day_signal(index: int) -> void:
	print(["suspend", "resume", "lock", "unlock"][index])


func _on_agent_event(kind: String, source: String, session_hash: String, _ts: int) -> void:
	print("%s %s in session %s" % [source, kind, session_hash])
