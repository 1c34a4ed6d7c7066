// The relay's pure rules around one event: which event the command line names, which port the
// event URL gives, and the exact bytes of the JSON body and of the HTTP request.
#ifndef LUMENBROOK_HOOK_EVENT_FORMAT_H
#define LUMENBROOK_HOOK_EVENT_FORMAT_H

#include <stddef.h>
#include <stdint.h>

namespace lumenbrook_hook {

// How long an agent lets the hook run: the handler's timeout that lumenbrook_setup registers,
// in seconds by class (setup/registration.cpp). Codex's trust hashes the timeout, so a class
// keeps its value.
enum class timeout_class {
    usual,  // a little room for a cold start
    capped, // events that an agent caps short (Codex: SessionEnd and Interrupt at 3 s)
};

// One event of an agent: what the hook sends for it, and what registering it needs. Adding an
// event or a kind is one row here; lumenbrook_setup, the ready files, integrations/events.json
// (read by the Python tests, the stand-in endpoint and the demo) and the GDScript example's
// list of kinds are made from these rows.
struct event_row {
    const char *name;      // the agent's event name, matched exactly
    const char *kind;      // the event kind sent to the app
    const char *matcher;   // the registered group's matcher; "" = none (every occurrence)
    timeout_class timeout; // the registered handler's timeout
};

using enum timeout_class;

namespace claude_code {
inline constexpr char source[] = "claude_code";
inline constexpr event_row map[] = {
    {"SessionStart", "session_start", "", usual},
    {"UserPromptSubmit", "turn_start", "", usual},
    {"PostToolUse", "still_busy", "*", usual}, // "*": every tool
    {"Stop", "turn_end", "", usual},
    {"StopFailure", "turn_end", "", usual},
    {"PostToolUseFailure", "tool_fail", "*", usual},
    // Only the notification types that wait for the user (an exact-name list): auth_success,
    // which asks nothing of them, is left out.
    {"Notification", "needs_input",
     "permission_prompt|idle_prompt|elicitation_dialog|agent_needs_input", usual},
    // Claude Code gives all SessionEnd hooks one budget, as long as the longest asked for.
    {"SessionEnd", "session_end", "", capped},
};
} // namespace claude_code

namespace codex {
inline constexpr char source[] = "codex";
inline constexpr event_row map[] = {
    {"SessionStart", "session_start", "", usual},
    {"UserPromptSubmit", "turn_start", "", usual},
    {"Stop", "turn_end", "", usual},
    {"Interrupt", "turn_end", "", capped},
    {"PermissionRequest", "needs_input", "", usual},
    {"SessionEnd", "session_end", "", capped},
};
} // namespace codex

struct event_choice {
    const char *kind;   // one of the seven kinds, static text
    const char *source; // "claude_code" or "codex", static text
};

// Decides the event from the program's arguments (UTF-8, program name excluded): either the
// Claude Code form <event> or the Codex form "codex" <event>; further arguments are ignored.
// Gives false when the command line names no event of its form.
[[nodiscard]] bool choose_event(size_t count, const char *const *args, event_choice *out) noexcept;

constexpr char event_url_variable[] = "LUMENBROOK_EVENT_URL";
constexpr uint16_t default_event_port = 47474;
constexpr size_t event_url_capacity = 256; // LUMENBROOK_EVENT_URL: up to 255 bytes + NUL

// The event URL's form: event_url_start, the port in decimal, event_path.
constexpr char event_url_start[] = "http://127.0.0.1:"; // the only accepted start of an event URL
constexpr char event_path[] = "/event";
constexpr int event_port_digits_max = 6; // leading zeros allowed: "065535"

// The event URL for `port`; gives its length (it always fits).
int format_event_url(char (&out)[event_url_capacity], uint16_t port) noexcept;

// The event port for a value of LUMENBROOK_EVENT_URL ("" when unset): 47474 for "" and for a
// value of 256 bytes or more (it does not fit, so it counts as unset), the port of
// "http://127.0.0.1:<1 to 6 digits>/event" when it is 1 to 65535, otherwise 0 (delivery off).
// The hook and lumenbrook_setup's status both decide the port here.
[[nodiscard]] uint16_t event_port_of(const char *url) noexcept;

// Whether a value of LUMENBROOK_EVENT_URL fits its buffer; one that does not counts as unset.
[[nodiscard]] bool event_url_fits(const char *url) noexcept;

constexpr size_t body_capacity = 256;
constexpr size_t request_capacity = 1024;

// The JSON body {"kind":..,"source":..,"session_hash":..,"ts":..}; gives its length, or -1 when
// it does not fit.
[[nodiscard]] int format_body(char (&out)[body_capacity], const char *kind, const char *source,
                              const char *session_hash, int64_t ts) noexcept;

// The whole HTTP/1.1 POST request for `body`; gives its length, or -1 when it does not fit.
[[nodiscard]] int format_request(char (&out)[request_capacity], uint16_t port,
                                 const char *body) noexcept;

} // namespace lumenbrook_hook

#endif
