// Command-line mapping, the event-URL rule and the request bytes.
#include "event_format.h"

#include <stdio.h>
#include <string.h>

namespace lumenbrook_hook {

namespace {

constexpr size_t prefix_length = sizeof event_url_start - 1;

template <size_t N>
[[nodiscard]] const event_row *look_up(const event_row (&map)[N], const char *name) {
    for (const event_row &row : map)
        if (strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool choose_event(size_t count, const char *const *args, event_choice *out) noexcept {
    if (count == 0) return false;
    const event_row *row = nullptr;
    const char *source = nullptr;
    if (strcmp(args[0], "codex") == 0) {
        if (count < 2) return false;
        row = look_up(codex::map, args[1]);
        source = codex::source;
    } else {
        row = look_up(claude_code::map, args[0]);
        source = claude_code::source;
    }
    if (row == nullptr) return false;
    out->kind = row->kind;
    out->source = source;
    return true;
}

bool event_url_fits(const char *url) noexcept {
    return strnlen(url, event_url_capacity) < event_url_capacity;
}

uint16_t event_port_of(const char *url) noexcept {
    if (url[0] == '\0' || !event_url_fits(url)) return default_event_port;
    if (strncmp(url, event_url_start, prefix_length) != 0 || !is_digit(url[prefix_length]))
        return 0;
    const char *p = url + prefix_length;
    long port = 0;
    for (int i = 0; i < event_port_digits_max && is_digit(*p); ++i, ++p)
        port = port * 10 + (*p - '0');
    if (strcmp(p, event_path) != 0 || port < 1 || port > 65535) return 0;
    return static_cast<uint16_t>(port);
}

int format_event_url(char (&out)[event_url_capacity], uint16_t port) noexcept {
    return snprintf(out, sizeof out, "%s%u%s", event_url_start, unsigned(port), event_path);
}

int format_body(char (&out)[body_capacity], const char *kind, const char *source,
                const char *session_hash, int64_t ts) noexcept {
    const int n = snprintf(
        out, sizeof out, "{\"kind\":\"%s\",\"source\":\"%s\",\"session_hash\":\"%s\",\"ts\":%lld}",
        kind, source, session_hash, static_cast<long long>(ts));
    return n >= 0 && size_t(n) < sizeof out ? n : -1;
}

int format_request(char (&out)[request_capacity], uint16_t port, const char *body) noexcept {
    const int n = snprintf(out, sizeof out,
                           "POST %s HTTP/1.1\r\n"
                           "Host: 127.0.0.1:%d\r\n"
                           "Content-Type: application/json\r\n"
                           "Content-Length: %d\r\n"
                           "Connection: close\r\n"
                           "\r\n"
                           "%s",
                           event_path, int(port), int(strlen(body)), body);
    return n >= 0 && size_t(n) < sizeof out ? n : -1;
}

} // namespace lumenbrook_hook
