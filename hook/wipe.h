// Zeroing of buffers that held secrets (the hook input, the salt).
#ifndef LUMENBROOK_HOOK_WIPE_H
#define LUMENBROOK_HOOK_WIPE_H

#include <stddef.h>

namespace lumenbrook_hook {

// Overwrites `size` bytes at `data` with zeros. The stores go through a volatile pointer, so the
// compiler cannot drop them as dead even when the buffer is never read again (a plain memset
// right before a buffer dies may be removed).
inline void wipe(void *data, size_t size) noexcept {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace lumenbrook_hook

#endif
