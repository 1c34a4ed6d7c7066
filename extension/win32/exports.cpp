// windows_windows: the four plain exports the host may call besides the GDExtension entry, and
// the idle-seconds reading behind one of them.
//
// They take no Godot types and need no initialization record. All of them run on the host's one
// thread; none takes a lock or allocates.
#include "extension.h"
#include "godot_host.h"
#include "seams.h"

// Counts a day signal reported by the host (0 suspend, 1 resume, 2 lock, 3 unlock) into the same
// counters as the window procedure, and publishes LUMENBROOK_MAC_SIGNALS. Any other index, also
// a negative one passed through the unsigned argument, changes nothing.
extern "C" __declspec(dllexport) void lumenbrook_day_signal(uint32_t index) {
    if (index > SIGNAL_UNLOCK || standing_down) return; // no variable written then
    count_day_signal(index);
}

// Whole seconds since the last user input anywhere in the session, or -1. The difference of the
// two millisecond counters is taken modulo 2^32, so a wrap between them is harmless; the result
// lies between 0 and 4294967. The tick publishes the same value.
int32_t idle_seconds() {
    LASTINPUTINFO info;
    info.cbSize = sizeof info;
    info.dwTime = 0;
    if (!win32.get_last_input_info(&info)) return -1;
    uint32_t elapsed = static_cast<uint32_t>(win32.get_tick_count()) - info.dwTime;
    return static_cast<int32_t>(elapsed / 1000u);
}

extern "C" __declspec(dllexport) int32_t lumenbrook_idle_seconds() {
    return idle_seconds();
}

extern "C" __declspec(dllexport) int lumenbrook_snapshot_mode_supported() {
    return 1;
}

extern "C" __declspec(dllexport) int lumenbrook_windows_is_snapshot() {
    return snapshot_mode;
}
