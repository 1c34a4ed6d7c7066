// SHA-256 (FIPS 180-4) and the session hash built on it.
#ifndef LUMENBROOK_HOOK_SHA256_H
#define LUMENBROOK_HOOK_SHA256_H

#include <stddef.h>
#include <stdint.h>

namespace lumenbrook_hook {

constexpr size_t salt_capacity = 4096;    // the salt buffer: at most 4096 bytes of the file
constexpr size_t session_hash_size = 17;  // 16 lowercase hex digits + NUL
constexpr size_t sha256_digest_size = 32; // bytes of a SHA-256 digest

struct sha256_ctx {
    uint32_t state[8];       // chaining words
    uint64_t length;         // message bytes fed so far
    unsigned char block[64]; // the unfinished block
    uint64_t used;           // bytes held in block, 0 to 63 between calls
};

// The compression function: one 64-byte block into the eight chaining words.
void sha256_block(uint32_t state[8], const unsigned char block[64]) noexcept;
void sha256_init(sha256_ctx *ctx) noexcept;
void sha256_update(sha256_ctx *ctx, const void *data, size_t size) noexcept;
void sha256_final(sha256_ctx *ctx, unsigned char digest[sha256_digest_size]) noexcept;

// The first 8 bytes of SHA-256(salt || id) as 16 lowercase hex digits in `out`. `count` salt
// bytes (1 to 4096) are hashed; afterwards the whole salt buffer holds zeros.
void hash_session(unsigned char (&salt)[salt_capacity], size_t count, const char *id,
                  char (&out)[session_hash_size]) noexcept;

} // namespace lumenbrook_hook

#endif
