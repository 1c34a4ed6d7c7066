// Session id extraction: a strict scan of the raw hook text, lenient about layout only.
#include "lumenbrook_hook.h"

#include "wipe.h"

#include <string.h>

namespace {

constexpr size_t work_capacity = 4096;   // bytes of text kept after removing line breaks
constexpr size_t id_max = 128;           // longest accepted id, in bytes
constexpr char key[] = "\"session_id\""; // the quoted member name, 12 bytes
constexpr size_t key_length = sizeof key - 1;

// TAB, VT, FF and SPACE; line breaks never reach the scan.
constexpr bool is_blank(char c) {
    return c == '\t' || c == '\v' || c == '\f' || c == ' ';
}

// A-Z, a-z, 0-9 and the four marks - . _ :
constexpr bool in_id_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':';
}

// Checks the occurrence of the key at `at`; on success gives the id's first byte and length.
[[nodiscard]] bool check_occurrence(const char *at, size_t capacity, const char **id,
                                    size_t *count) {
    const char *p = at + key_length;
    while (is_blank(*p))
        ++p;
    if (*p != ':') return false;
    ++p;
    while (is_blank(*p))
        ++p;
    if (*p != '"') return false;
    ++p;
    size_t n = 0;
    while (n <= id_max && in_id_alphabet(p[n]))
        ++n;
    if (p[n] != '"' || n < 1 || n > id_max || n >= capacity) return false;
    *id = p;
    *count = n;
    return true;
}

} // namespace

extern "C" int lb_find_session_id(const char *text, size_t length, char *out, size_t capacity) {
    char work[work_capacity + 1]; // the text without line breaks, NUL-terminated
    size_t used = 0;
    for (size_t i = 0; i < length && used < work_capacity; ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') work[used++] = c;
    }
    work[used] = '\0';

    int found = 0;
    const char *start = work;
    while (const char *hit = strstr(start, key)) {
        const char *id = nullptr;
        size_t count = 0;
        if (check_occurrence(hit, capacity, &id, &count)) {
            memcpy(out, id, count);
            out[count] = '\0';
            found = 1;
            break;
        }
        start = hit + 1;
    }
    // The work copy holds the hook input too.
    lumenbrook_hook::wipe(work, used + 1);
    return found;
}
