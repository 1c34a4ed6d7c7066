// SHA-256 of our own against FIPS 180-4 vectors, and the session hash built on it.
#include "sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace lumenbrook_hook;

// Checks an incremental SHA-256 and a salted session hash against fixed digests. Messages go
// through digest_of, which runs init, a series of updates and final, and come out as hex text;
// varying the piece size exercises the buffering between updates. Other tests drive the block
// function and the context's counters directly. The session tests also require hash_session to
// zero the salt buffer, so it has to be refilled before the next hash.
std::string hex(const unsigned char *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// piece has to be greater than 0, or the loop would not advance.
std::string digest_of(const std::vector<unsigned char> &message, size_t piece) {
    sha256_ctx ctx;
    sha256_init(&ctx);
    // The last piece is cut to what is left: 129 bytes in pieces of 64 go in as 64, 64 and 1. An
    // empty message makes no update call, so final has to work straight after init.
    for (size_t at = 0; at < message.size(); at += piece)
        sha256_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
    unsigned char digest[sha256_digest_size];
    sha256_final(&ctx, digest);
    return hex(digest, sizeof digest);
}

std::vector<unsigned char> bytes(const std::string &s) {
    return {s.begin(), s.end()};
}

// Message bytes (i * 7 + 3) mod 256, so that every byte position differs.
std::vector<unsigned char> pattern(size_t n) {
    std::vector<unsigned char> m(n);
    // Gives 3, 10, 17 and so on, wrapping from 255 at i = 36 to 6 at i = 37. Values repeat only
    // after 256 bytes, more than the longest pattern used here.
    for (size_t i = 0; i < n; ++i)
        m[i] = static_cast<unsigned char>(i * 7 + 3);
    return m;
}

struct vector_case {
    // Also becomes part of the test's name, so it has to be unique and hold no blanks.
    const char *name;
    std::vector<unsigned char> message;
    const char *digest; // hex
};

void PrintTo(const vector_case &c, std::ostream *os) {
    *os << c.name;
}

// Padding adds a 0x80 byte and an 8-byte length, so 55 bytes fill one block exactly (55 + 1 + 8 =
// 64) and 56 need a second. 119 and 120 are the same edge one block later.
std::vector<vector_case> vectors() {
    return {
        // FIPS 180-4 examples (and the NIST one-million-"a" vector).
        {"Abc", bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"Empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"TwoBlocks448Bits", bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896Bits",
         bytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
               "klmnopqrlmnopqrsmnopqrstnopqrstu"),
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"MillionA", std::vector<unsigned char>(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Every length around the block boundary (the padding needs one or two blocks).
        {"Len1", pattern(1), "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
        {"Len55", pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {"Len56", pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {"Len57", pattern(57), "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73"},
        {"Len63", pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {"Len64", pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {"Len65", pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {"Len119", pattern(119),
         "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {"Len120", pattern(120),
         "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {"Len121", pattern(121),
         "1189a98a00c71bc1848ea8bdc9700b442bee0be7c3f45172303f1ab0b6f1617e"},
        {"Len127", pattern(127),
         "a8d23e75d936f303d248888d9b165ee543f4cbafcad3c9dd2a79bd84faa11d07"},
        {"Len128", pattern(128),
         "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
        {"Len129", pattern(129),
         "307f8fc2c1622b92762e818d39a185d4d667ad49a4b07ceae1f4afa008a93ec4"},
    };
}

class Sha256Vectors : public ::testing::TestWithParam<vector_case> {};

// The same digest whatever the pieces the message is fed in.
TEST_P(Sha256Vectors, DigestInAnyPieces) {
    const vector_case &c = GetParam();
    // Sizes below, at and just above the 64-byte block; 1 << 20 is 1048576, so even the longest
    // message goes in by one call.
    for (size_t piece :
         {size_t(1), size_t(3), size_t(55), size_t(63), size_t(64), size_t(65), size_t(1) << 20}) {
        // Leaves 64, 65 and the single call for that message.
        if (piece < 64 && c.message.size() > 100000)
            continue; // the million-byte message in tiny pieces adds nothing but time
        EXPECT_EQ(digest_of(c.message, piece), c.digest) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha256Vectors, ::testing::ValuesIn(vectors()),
                         [](const auto &info) { return std::string(info.param.name); });

// The compression function alone: the padded one-block "abc" from the initial value.
TEST(Sha256Block, OneBlockOfAbc) {
    // Updated in place: it has to start from the initial value and holds the result afterwards.
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // 3 bytes are 24 bits. The length is big-endian in the last 8 bytes, so a value under 256
    // needs only the last one.
    block[63] = 24; // the length in bits
    sha256_block(state, block);
    // The Abc digest above, read as eight big-endian words.
    const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                  0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(state[i], expected[i]) << i;
}

TEST(Sha256Init, SetsTheInitialValueAndEmptyCounts) {
    sha256_ctx ctx;
    // Dirties the context, so the checks below cannot pass on memory that happened to be zero.
    std::memset(&ctx, 0xab, sizeof ctx);
    sha256_init(&ctx);
    EXPECT_EQ(ctx.state[0], 0x6a09e667u);
    EXPECT_EQ(ctx.state[7], 0x5be0cd19u);
    EXPECT_EQ(ctx.length, 0u);
    EXPECT_EQ(ctx.used, 0u);
    sha256_update(&ctx, "0123456789", 10);
    EXPECT_EQ(ctx.length, 10u);
    EXPECT_EQ(ctx.used, 10u);
    unsigned char block[64] = {};
    // 54 of these bytes complete the first block and 10 are left waiting. length counts bytes, not
    // bits: 10 + 64 = 74.
    sha256_update(&ctx, block, 64);
    EXPECT_EQ(ctx.length, 74u);
    EXPECT_EQ(ctx.used, 10u);
}

struct session_case {
    const char *name;
    std::vector<unsigned char> salt;
    const char *id;
    const char *hash; // first 8 bytes of SHA-256(salt || id), computed elsewhere
};

void PrintTo(const session_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<session_case> sessions() {
    std::vector<unsigned char> counting(32);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> full(salt_capacity);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<unsigned char>(i * 13 + 5);
    // The first two salts hold zero bytes, so hashing has to go by the length given and not stop
    // at a zero.
    return {
        {"Salt32", counting, "abc-123", "734abd165b28b3c3"},
        {"SaltWithZeroBytes", {0, 0, 0, 1, 0}, "0f2c:session.A_b-9", "711205f876d892b4"},
        {"Salt4096Id128", full,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
         "c0c714185093601e"},
    };
}

class HashSession : public ::testing::TestWithParam<session_case> {};

TEST_P(HashSession, SixteenHexDigitsAndTheSaltWiped) {
    const session_case &c = GetParam();
    // Static, so it comes back zeroed from the case before; without the fill below, the wipe check
    // could pass on those old zeros.
    static unsigned char salt[salt_capacity];
    // Covers the bytes behind the salt too: even for a 5-byte salt, the whole capacity has to be
    // zero afterwards.
    std::memset(salt, 0xee, sizeof salt);
    std::memcpy(salt, c.salt.data(), c.salt.size());
    char out[session_hash_size];
    // Non-zero filler, so a leftover zero cannot stand in for the terminator.
    std::memset(out, 'Z', sizeof out);
    hash_session(salt, c.salt.size(), c.id, out);
    EXPECT_STREQ(out, c.hash);
    for (unsigned char b : salt)
        ASSERT_EQ(b, 0) << "salt buffer not wiped";
}

INSTANTIATE_TEST_SUITE_P(Table, HashSession, ::testing::ValuesIn(sessions()),
                         [](const auto &info) { return std::string(info.param.name); });

// One byte of difference in salt or id gives an unrelated value; the same inputs the same one.
TEST(HashSessionChange, OneByteChangesTheHash) {
    auto hash = [](std::vector<unsigned char> s, const char *id) {
        static unsigned char salt[salt_capacity];
        // Copied in anew on each call, since hash_session zeroes the buffer.
        std::memcpy(salt, s.data(), s.size());
        char out[session_hash_size];
        hash_session(salt, s.size(), id, out);
        return std::string(out);
    };
    const std::vector<unsigned char> base(32, 7);
    std::vector<unsigned char> other = base;
    // Changes the last byte, so a hash that ignored the salt's end would be caught.
    other[31] = 8;
    const std::string h = hash(base, "session-1");
    EXPECT_EQ(h, hash(base, "session-1"));
    EXPECT_NE(h, hash(base, "session-2"));
    EXPECT_NE(h, hash(other, "session-1"));
    EXPECT_NE(h, hash(std::vector<unsigned char>(31, 7), "session-1")); // length counts
    EXPECT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
}

} // namespace
