## The example endpoint's event_port_of against the hook's table of URL cases
## (res://lumenbrook_test/event_url_cases.txt, a copy of tests/hook/event_url_cases.txt; its
## format is in its head). One "LBTEST ok|fail line N[ -- DETAIL]" line per case.
extends SceneTree

const ENDPOINT := preload("res://addons/lumenbrook_windows/examples/event_endpoint.gd")


func _initialize() -> void:
	var lines := FileAccess.get_file_as_string("res://lumenbrook_test/event_url_cases.txt") \
			.split("\n")
	for n in lines.size():
		var line := lines[n]
		if line.is_empty() or line.begins_with("#"):
			continue
		var open := line.find("\"")
		var close := line.rfind("\"")
		var name := "line %d" % (n + 1)
		if open <= 0 or close == open:
			print("LBTEST fail %s -- no port and quoted value in %s" % [name, line])
			continue
		var url := line.substr(open + 1, close - open - 1)
		var want := line.substr(0, open).to_int()
		var have: int = ENDPOINT.event_port_of(url)
		if have == want:
			print("LBTEST ok ", name)
		else:
			print("LBTEST fail %s -- port %d, want %d, for \"%s\" (%d bytes)"
					% [name, have, want, url, url.to_utf8_buffer().size()])
	print("LBTEST done")
	quit()
