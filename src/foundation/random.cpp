#include "foundation/random.h"

namespace lq {

namespace {

constexpr int32_t kWords = 312;
constexpr int32_t kMiddle = 156;
constexpr uint64_t kMultiplier = 0x5851F42D4C957F2Dull;
constexpr uint64_t kMatrix = 0xB5026F5AA96619E9ull;
constexpr int64_t kDefaultSeed = 5489;

struct RandomState {
    int64_t words[kWords];
    int32_t index;
    bool seeded;
};

RandomState g_state = {{}, kWords, false};

// Right shifts of signed words keep the sign (arithmetic shifts), unlike the published
// generator; products wrap in 64 bits.
int64_t wrap(uint64_t value) {
    return static_cast<int64_t>(value);
}

void regenerate(RandomState* state) {
    int64_t* w = state->words;
    for (int32_t k = 0; k < kWords; ++k) {
        // The word split is 1 + 63 bits: the top bit of word k, the low 63 of word k + 1.
        uint64_t top = static_cast<uint64_t>(w[k]) & 0x8000000000000000ull;
        uint64_t low = static_cast<uint64_t>(w[(k + 1) % kWords]) & 0x7FFFFFFFFFFFFFFFull;
        int64_t x = wrap(top + low);
        int64_t next = w[(k + kMiddle) % kWords] ^ (x >> 1);
        if ((x & 1) != 0) next ^= wrap(kMatrix);
        w[k] = next;
    }
    state->index = 0;
}

} // namespace

void random_seed(int64_t seed) {
    int64_t* w = g_state.words;
    w[0] = seed;
    for (int32_t k = 1; k < kWords; ++k) {
        int64_t previous = w[k - 1];
        w[k] = wrap(kMultiplier * static_cast<uint64_t>(previous ^ (previous >> 62)) +
                    static_cast<uint64_t>(k));
    }
    g_state.index = kWords;
    g_state.seeded = true;
}

int64_t random_next() {
    if (!g_state.seeded) random_seed(kDefaultSeed);
    for (;;) {
        if (g_state.index >= kWords) regenerate(&g_state);
        int64_t y = g_state.words[g_state.index++];
        y ^= (y >> 29) & 0x5555555555555555ll;
        y ^= wrap((static_cast<uint64_t>(y) & 0x38EB3FFFF6D3ull) << 17);
        y ^= wrap((static_cast<uint64_t>(y) & ~0x4088ull) << 37);
        y ^= y >> 43;
        if (y == INT64_MAX) continue;
        // The signed remainder by 0x7FFFFFFFFFFFFFFF: y itself, except -1 for the most negative.
        return y == INT64_MIN ? -1 : y;
    }
}

} // namespace lq
