// The hook relay's one externally visible rule: finding the session id in the hook's JSON.
#ifndef LUMENBROOK_HOOK_H
#define LUMENBROOK_HOOK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Scans `text` (`length` bytes, not necessarily NUL-terminated) for the member
// "session_id" : "<id>" and copies the first acceptable id into `out`, NUL-terminated.
// Line feeds and carriage returns are removed before the scan, only the first 4096 bytes that
// remain are searched, and a NUL byte ends the text. The id is 1 to 128 bytes of
// A-Z a-z 0-9 - . _ : and must be shorter than `capacity`.
// Returns 1 when an id was copied, 0 otherwise; on 0 `out` is left untouched.
int lb_find_session_id(const char *text, size_t length, char *out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif
