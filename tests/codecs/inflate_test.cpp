/*
 * Tests inflate_stream from two sides: streams from the reference encoder must decode back to
 * their input, and streams written bit by bit or byte by byte pin down block rules and failures.
 * Both go through run_stream, which decodes with a new pool, copies the output, frees the buffer
 * and then checks that the pool is empty and its error handler never ran, so failing streams are
 * tested for clean-up as well. The closing tests call the reference namespace's tree builder and
 * match expander directly.
 */
#include "codecs/inflate.h"
#include "codecs/reference/inflate_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "reference.h"

namespace lq {
namespace {

using ref::Bytes;

// Writes deflate bits: fields least significant bit first, Huffman codes most significant first.
struct BitWriter {
    Bytes bytes;
    // Count of bits written, which is also the position of the next one. The unused high bits of
    // the last byte stay zero, and a decoder will see them as input.
    int64_t bits = 0;
    void put(uint32_t value, int32_t count) {
        for (int32_t i = 0; i < count; ++i, ++bits) {
            // A new byte is added only when the next bit needs it, so bytes.back() exists below
            // and the size is the bit count divided by 8, rounded up.
            if (bits % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1u) << (bits % 8));
        }
    }
    // Sends the top bit first, one put per bit: code(1, 5) writes 0, 0, 0, 0, 1, where put(1, 5)
    // would write 1, 0, 0, 0, 0.
    void code(uint32_t code, int32_t length) {
        for (int32_t i = length - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
    }
};

// Fixed codes of the literal/length alphabet.
void fixed_symbol(BitWriter* w, uint32_t symbol) {
    // 'a' (97) becomes 0x91 in 8 bits, 256 becomes seven zero bits and 257 becomes 1 in 7 bits.
    // Extra length bits and the distance are left to the caller.
    if (symbol < 144)
        w->code(0x30 + symbol, 8);
    else if (symbol < 256)
        w->code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w->code(symbol - 256, 7);
    else
        w->code(0xC0 + symbol - 280, 8);
}

struct Inflated {
    int32_t ok;
    Bytes bytes;
    int64_t bit_position;
};

// The pool checks run on success and on failure alike, so a stream that is refused halfway must
// also give its memory back.
Inflated run_stream(const Bytes& stream, uint32_t pool_size = 8u << 20) {
    ref::TestPool pool(pool_size);
    MemoryBuffer out;
    membuf_init(&pool.pool, &out);
    Inflated result{};
    result.ok = inflate_stream(stream.data(), static_cast<int32_t>(stream.size()),
                               &result.bit_position, &out);
    // The copy has to come before membuf_free, because the result outlives both the buffer and the
    // pool.
    result.bytes.assign(out.data, out.data + out.used_size);
    membuf_free(&out);
    EXPECT_EQ(pool.pool.alloc_count, 0) << "buffers left in the pool";
    EXPECT_EQ(pool.handler_calls, 0) << "the pool's error handler ran";
    return result;
}

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(Inflate, MatchesZlibForStoredFixedAndDynamicBlocks) {
    std::string prose;
    // The repeated phrase invites long matches, while the number changes each time (0, 919, 838,
    // ...) and breaks them up.
    for (int i = 0; i < 400; ++i)
        prose += "the quick brown fox " + std::to_string(i * 7919 % 1000) + " ";
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"prose", text_bytes(prose)}, {"random", ref::random_bytes(100000, 1)},
        {"zeros", Bytes(200000, 0)},  {"photo", ref::photo_like(300, 200, 4, 2)},
        {"one byte", Bytes{42}},      {"empty", Bytes{}},
    };
    // The 100000 random bytes exceed the 65535 that one stored block can hold, so storing them
    // takes several blocks. The empty input must still give a valid stream with no output.
    for (const Case& c : cases) {
        for (int32_t level : {0, 1, 6, 9}) {
            for (bool fixed : {false, true}) {
                Bytes stream = ref::deflate_raw(c.data, level, fixed);
                Inflated r = run_stream(stream);
                ASSERT_EQ(r.ok, 1) << c.name << " level " << level << " fixed " << fixed;
                EXPECT_EQ(r.bytes, c.data) << c.name << " level " << level << " fixed " << fixed;
                // The last byte may be used only in part, so the position is rounded up: 13 bits
                // count as 2 bytes.
                EXPECT_LE((r.bit_position + 7) / 8, static_cast<int64_t>(stream.size()));
            }
        }
    }
}

TEST(Inflate, FixedBlockMatchRepeatsThePreviousByte) {
    BitWriter w;
    w.put(1, 1); // BFINAL
    w.put(1, 2); // fixed
    fixed_symbol(&w, 'a');
    fixed_symbol(&w, 257); // length 3
    w.code(0, 5);          // distance 1
    fixed_symbol(&w, 256);
    Inflated r = run_stream(w.bytes);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.bytes, text_bytes("aaaa"));
    // The stream has 3 + 8 + 7 + 5 + 7 = 30 bits in 4 bytes. The position must be 30, not 32:
    // padding after the end of block is not counted.
    EXPECT_EQ(r.bit_position, w.bits);
}

TEST(Inflate, StoredBlocks) {
    // LEN 3 with its complement, then the bytes.
    Inflated good = run_stream({0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'});
    ASSERT_EQ(good.ok, 1);
    EXPECT_EQ(good.bytes, text_bytes("abc"));
    // Three header bits, five skipped to reach a byte boundary, four bytes of lengths and three of
    // data: 8 bytes in all.
    EXPECT_EQ(good.bit_position, 64);

    Inflated empty = run_stream({0x01, 0x00, 0x00, 0xFF, 0xFF});
    EXPECT_EQ(empty.ok, 1);
    EXPECT_TRUE(empty.bytes.empty());

    // The complement of 3 is 0xFFFC, stored low byte first, so 0xFFFB does not match. In the next
    // case 0xFFFB is right for LEN 4, and only the missing fourth byte is wrong.
    EXPECT_EQ(run_stream({0x01, 0x03, 0x00, 0xFB, 0xFF, 'a', 'b', 'c'}).ok, 0) << "bad NLEN";
    EXPECT_EQ(run_stream({0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c'}).ok, 0) << "LEN past end";
    EXPECT_EQ(run_stream({0x01, 0x03, 0x00}).ok, 0) << "no room for NLEN";
}

// Each stream is well formed up to one flaw, so that the failure comes from the rule its name
// states.
TEST(Inflate, FaultyStreamsFail) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases;
    {
        BitWriter w; // a match before any output
        w.put(1, 1), w.put(1, 2);
        fixed_symbol(&w, 257), w.code(0, 5), fixed_symbol(&w, 256);
        cases.push_back({"distance before start", w.bytes});
    }
    {
        BitWriter w; // distance 2 after a single byte
        w.put(1, 1), w.put(1, 2);
        fixed_symbol(&w, 'x'), fixed_symbol(&w, 257), w.code(1, 5), fixed_symbol(&w, 256);
        cases.push_back({"distance past output", w.bytes});
    }
    {
        // Fixed distance codes are 5 bits wide and could express 0 to 31, but only 0 to 29 have a
        // meaning.
        BitWriter w; // distance symbol 30 does not exist
        w.put(1, 1), w.put(1, 2);
        fixed_symbol(&w, 'x'), fixed_symbol(&w, 257), w.code(30, 5), fixed_symbol(&w, 256);
        cases.push_back({"distance symbol 30", w.bytes});
    }
    {
        BitWriter w; // code-length code {0: '0', 16: '1'}; the first length is a repeat
        w.put(1, 1), w.put(2, 2);
        w.put(0, 5), w.put(0, 5), w.put(0, 4);              // HLIT 257, HDIST 1, HCLEN 4
        w.put(1, 3), w.put(0, 3), w.put(0, 3), w.put(1, 3); // lengths of 16, 17, 18, 0
        w.code(1, 1);
        // Supplies the two count bits that symbol 16 reads, so the input does not end right at the
        // symbol under test.
        w.put(0, 16);
        cases.push_back({"first code length repeats", w.bytes});
    }
    {
        // 3 + 5 * 8 = 43 bits leave five zero bits of padding, too few to be taken for the
        // seven-zero end-of-block code.
        BitWriter w; // literals only, never an end of block
        w.put(1, 1), w.put(1, 2);
        for (int i = 0; i < 5; ++i)
            fixed_symbol(&w, 'z');
        cases.push_back({"no end of block", w.bytes});
    }
    cases.push_back({"block type 3", {0x07, 0, 0, 0, 0, 0}});
    {
        // The six zero padding bits after these ten read as the start of another non-final, stored
        // block, which has no LEN.
        BitWriter w; // a non-final block and then nothing
        w.put(0, 1), w.put(1, 2), fixed_symbol(&w, 256);
        cases.push_back({"no final block", w.bytes});
    }
    for (const Case& c : cases)
        EXPECT_EQ(run_stream(c.stream).ok, 0) << c.name;
}

// A cut stream may be reported either way, but output reported as good must match the start of the
// original.
TEST(Inflate, TruncatedStreamsFailOrYieldAPrefix) {
    Bytes data = ref::photo_like(64, 32, 3, 5);
    for (int32_t level : {0, 6}) {
        Bytes stream = ref::deflate_raw(data, level);
        for (size_t n = 0; n < stream.size(); ++n) {
            Bytes cut(stream.begin(), stream.begin() + n);
            Inflated r = run_stream(cut, 1 << 20);
            if (r.ok) {
                // This must stop the test on failure: std::equal reads as many bytes from data as
                // r.bytes holds.
                ASSERT_LE(r.bytes.size(), data.size());
                EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), data.begin())) << n;
            }
        }
    }
}

TEST(Inflate, OutputTooLargeForThePoolFailsQuietly) {
    // 8 MiB of one value compress to very little, so it is the output, not the input, that
    // outgrows the 1 MiB pool.
    Bytes stream = ref::deflate_raw(Bytes(8 << 20, 7), 9);
    EXPECT_EQ(run_stream(stream, 1 << 20).ok, 0); // run_stream checks the handler stayed idle
}

TEST(BuildCodeTree, RejectsOverSubscribedCodes) {
    reference::CodeNode tree[reference::kCodeLengthTreeSize];
    const uint8_t complete[3] = {1, 2, 2};
    const uint8_t over[3] = {1, 1, 1};
    const uint8_t too_long[2] = {16, 1};
    // Code space used: 1/2 + 1/4 + 1/4 = 1 fits exactly, while 3 * 1/2 is too much. Length 16 is
    // beyond deflate's limit of 15.
    EXPECT_EQ(reference::build_code_tree(complete, 3, tree, reference::kCodeLengthTreeSize), 1);
    EXPECT_EQ(reference::build_code_tree(over, 3, tree, reference::kCodeLengthTreeSize), 0);
    EXPECT_EQ(reference::build_code_tree(too_long, 2, tree, reference::kCodeLengthTreeSize), 0);
    // A single 15-bit code needs 16 nodes: more than a tree of 8 has.
    const uint8_t deep[1] = {15};
    EXPECT_EQ(reference::build_code_tree(deep, 1, tree, 8), 0);
    // The root and one node per bit fill the 16 exactly. Success also shows that an incomplete
    // code, with most of its space unused, is accepted.
    EXPECT_EQ(reference::build_code_tree(deep, 1, tree, 16), 1);
}

TEST(BuildCodeTree, AssignsCanonicalCodes) {
    // RFC 1951's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) give F = 00, A = 010 ... H = 1111.
    const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
    reference::CodeNode tree[16];
    ASSERT_EQ(reference::build_code_tree(lengths, 8, tree, 16), 1);
    // Follows the bits from the root at node 0 and returns the symbol of the node reached. Symbols
    // number the lengths from 0, so A is 0 and F is 5.
    auto walk = [&](const char* bits) {
        uint32_t node = 0;
        for (const char* b = bits; *b; ++b)
            node = tree[node].child[*b - '0'];
        return tree[node].symbol;
    };
    EXPECT_EQ(walk("00"), 5u);
    EXPECT_EQ(walk("010"), 0u);
    EXPECT_EQ(walk("110"), 4u);
    EXPECT_EQ(walk("1110"), 6u);
    EXPECT_EQ(walk("1111"), 7u);
}

// A value below 256 is a literal, and one above 256 starts a match whose length and distance are
// the next two values. In the first case 5 bytes from distance 2 extend "ab" to "abababa", so the
// copy reads bytes it has just written.
TEST(LzExpand, MatchesAndTheirErrors) {
    struct Case {
        const char* name;
        std::vector<uint16_t> values;
        int32_t ok;
        const char* text;
    } cases[] = {
        {"overlapping match", {'a', 'b', 258, 5, 2}, 1, "abababa"},
        {"end marker skipped", {'a', 256, 'b'}, 1, "ab"},
        {"zero distance", {'a', 257, 3, 0}, 0, ""},
        {"zero length", {'a', 257, 0, 1}, 0, ""},
        {"distance past output", {'a', 257, 3, 2}, 0, ""},
        {"match cut short", {'a', 257, 3}, 0, ""},
    };
    for (const Case& c : cases) {
        ref::TestPool pool(1 << 16);
        MemoryBuffer out;
        membuf_init(&pool.pool, &out);
        EXPECT_EQ(
            reference::lz_expand(c.values.data(), static_cast<int32_t>(c.values.size()), &out),
            c.ok)
            << c.name;
        // Failing cases may leave partial output, such as the 'a' before a bad match, so their
        // text is not compared.
        if (c.ok) {
            EXPECT_EQ(std::string(out.data, out.data + out.used_size), c.text) << c.name;
        }
        membuf_free(&out);
    }
}

} // namespace
} // namespace lq
