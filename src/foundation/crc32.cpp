/*
 * Computes CRC-32 from lookup tables built at compile time. The main routine folds eight bytes a
 * step on little-endian machines and finishes the tail byte by byte; the bytewise routine gives
 * the same result from table 0 alone.
 */
#include "foundation/crc32.h"

#include <bit>
#include <cstring>

namespace lq {

namespace {

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight input
// bytes fold into the register with eight independent lookups.
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables make_tables() {
    CrcTables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int32_t k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables.t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        // Each table advances the previous one's entry by one more zero byte, so table k - 1 must
        // be filled for this n first.
        for (int32_t k = 1; k < 8; ++k) {
            uint32_t previous = tables.t[k - 1][n];
            tables.t[k][n] = tables.t[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr CrcTables kTables = make_tables();

} // namespace

uint32_t crc32_update(uint32_t crc, const uint8_t* bytes, int64_t count) {
    // This inversion cancels the one at the end of the preceding call, so a CRC can be continued
    // piece by piece; a start of 0 becomes all ones.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    const auto& t = kTables.t;
    // The shifts below take the first input byte from the low bits of `low`, which holds only for
    // little-endian loads. Other machines use the byte loop for everything.
    if constexpr (std::endian::native == std::endian::little) {
        for (; count >= 8; count -= 8, bytes += 8) {
            uint32_t low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + 4, 4);
            // The 32-bit register overlaps just the first four bytes. The first byte has seven
            // after it, hence table 7; the last has none, hence table 0.
            low ^= c;
            c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
                t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
                t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        }
    }
    for (int64_t i = 0; i < count; ++i)
        c = t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t crc32_bytewise(const uint8_t* bytes, int64_t count) {
    uint32_t c = 0xFFFFFFFFu;
    for (int64_t i = 0; i < count; ++i)
        c = kTables.t[0][(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace lq
