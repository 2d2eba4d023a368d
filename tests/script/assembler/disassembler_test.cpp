// Listing images: the text assembles back to the same image, and damaged images are listed
// without reading outside them.
#include "script/assembler/disassembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assembler_fixture.h"

namespace lq::test {
namespace {

// Turns the outcome of a disassembly into a single string, so that a test can compare a listing
// and a failure code in the same way.
class DisassemblerTest : public PoolTest {
protected:
    // The listing, or "<result n>" when disassembly fails. The bytes are copied into a block of
    // exactly their size so that the sanitizer sees any read beyond them.
    std::string list(const std::vector<uint8_t>& image) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[image.size() + 1]);
        std::memcpy(exact.get(), image.data(), image.size());
        String text;
        EXPECT_TRUE(string_init(&pool_, &text));
        const DisassembleResult result =
            disassemble(exact.get(), static_cast<int32_t>(image.size()), &text);
        // Copies the characters into a std::string before string_free releases the buffer they
        // came from.
        std::string listing = result == DisassembleResult::Ok
                                  ? std::string(text.text)
                                  : "<result " + std::to_string(static_cast<int>(result)) + ">";
        string_free(&text);
        return listing;
    }
};

// Mixes the operand kinds whose text has to survive a round trip: escaped strings, lower-case
// memory digits, a negative float and nested cells. HELPER is called before and after other
// exports but is not exported itself. END is exported at the very end of the code, so its line has
// no instruction after it to be attached to.
constexpr const char* kProgram = ".GLOBAL 3\n"
                                 ".STACK 64\n"
                                 ".THREAD 2\n"
                                 "EXPORT FUNCTION _BOOT:\n"
                                 "MOV GLOBAL[0],\"say \\\"hi\\\"\\n\\ttab \\\\ end\\\\\"\n"
                                 "MOV GLOBAL[1],@00ff10@\n"
                                 "MOV GLOBAL[2],-2.5\n"
                                 "RET\n"
                                 "FUNCTION HELPER:\n"
                                 "ADD LOCAL[-2],LOCAL[R1]\n"
                                 "SUB GLOBAL[GLOBAL[1]],1\n"
                                 "MOV GLOBAL[LOCAL[2]],GLOBAL[SP+1]\n"
                                 "MOV LOCAL[GLOBAL[3]],LOCAL[LOCAL[4]]\n"
                                 "MOV GLOBAL[R7],GLOBAL[SP]\n"
                                 "MOV SP,BP\n"
                                 "MOV R1,IP\n"
                                 "RET\n"
                                 "EXPORT FUNCTION MAIN:\n"
                                 "CALL HELPER\n"
                                 "CALL $PRINT\n"
                                 "MEMTRM 5,0,1\n"
                                 "JE R1,0X10,MAIN\n"
                                 "RET\n"
                                 "EXPORT FUNCTION END:\n";

TEST_F(DisassemblerTest, ListingAssemblesBackToTheSameImage) {
    const auto image = assemble_text(kProgram);
    ASSERT_FALSE(image.empty());
    const std::string listing = list(image);
    EXPECT_NE(listing.find("EXPORT FUNCTION MAIN:\n"), std::string::npos) << listing;
    // Each instruction is preceded by its address, right-aligned to six columns. The assembler
    // passes over "0:" as an invalid label word, which is why the listing can be assembled again
    // as it stands.
    EXPECT_NE(listing.find("     0: MOV GLOBAL[0],\"say \\\"hi\\\"\\n\\ttab \\\\ end\\\\\"\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("MOV GLOBAL[1],@00FF10@\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("CALL $PRINT\n"), std::string::npos) << listing;
    // Compares images rather than texts, because the listing need not repeat the source: digits of
    // @00ff10@ come back in upper case, for example.
    EXPECT_EQ(assemble_text(listing), image) << listing;
}

TEST_F(DisassemblerTest, RejectsWhatIsNoImage) {
    const auto image = assemble_text(kProgram);
    // The header takes 84 bytes, so 83 is the longest input that is still too short to hold one.
    EXPECT_EQ(list(std::vector<uint8_t>(image.begin(), image.begin() + 83)), "<result 1>");
    auto magic = image;
    magic[0] = 'X';
    EXPECT_EQ(list(magic), "<result 2>");
    auto sections = image;
    // The claimed code size is far beyond the image and would be negative as a signed number, so
    // it must be refused before it is used to find anything. Cutting one byte from the end gives
    // the same result, because the sections then no longer fit the data.
    image_write_u32(sections.data() + kImageCodeSizeOffset, 0xFFFFFF00u);
    EXPECT_EQ(list(sections), "<result 3>");
    EXPECT_EQ(list(std::vector<uint8_t>(image.begin(), image.end() - 1)), "<result 3>");
}

TEST_F(DisassemblerTest, DamagedOperandsAndCodeAreListedAsComments) {
    const auto image = assemble_text("MOV R1,\"s\"\nMOV R2,@01@\nCALL $H\nMOV R1,1\n");
    ASSERT_FALSE(image.empty());
    const ScriptImageHeader h = header_of(image);
    auto damaged = image;
    uint8_t* code = damaged.data() + h.code_offset;
    // The instructions start at 0, 12, 24 and 32. Within each, byte 0 is the opcode, bytes 1 to 3
    // are the operand types, and the words follow at 4 and 8. The string section holds 2 bytes and
    // the memory section 5, so a record at offset 2 has only 3 bytes left, fewer than its length
    // prefix needs. The host table has one entry.
    image_write_u32(code + 8, 99);     // string offset outside the section
    image_write_u32(code + 12 + 8, 2); // memory record beyond the section
    image_write_u32(code + 24 + 4, 5); // host index beyond the table
    code[32 + 2] = 15;                 // an unpatched label type
    const std::string listing = list(damaged);
    // The operands were changed without adapting the header, and the listing must say so while
    // still showing the instructions.
    EXPECT_NE(listing.find("MISMATCH"), std::string::npos);
    EXPECT_NE(listing.find("MOV R1,?STRING_99\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("MOV R2,?MEMORY_2\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("CALL ?HOST_5\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("MOV R1,?TYPE_15_WORD_1\n"), std::string::npos) << listing;

    auto unknown = image;
    // Overwrites the opcode of the second MOV. An instruction's length follows from its operand
    // count, so after an opcode that cannot be decoded the next start is unknown and the listing
    // stops at address 12.
    unknown[h.code_offset + 12] = 200;
    EXPECT_NE(list(unknown).find("; undecodable bytes from address 12"), std::string::npos);
}

// Every single-byte change of a valid image still lists without a read outside the block.
TEST_F(DisassemblerTest, AnyByteChangeStaysInsideTheImage) {
    const auto image = assemble_text(kProgram);
    ASSERT_FALSE(image.empty());
    for (size_t i = 0; i < image.size(); ++i) {
        // Zero, the largest positive signed byte and all bits set push sizes, offsets and indexes
        // to their extremes. The listing is not compared: a failure code is as acceptable as a
        // text, as long as the reads stay inside.
        for (uint8_t value : {uint8_t{0}, uint8_t{0x7F}, uint8_t{0xFF}}) {
            auto changed = image;
            changed[i] = value;
            (void)list(changed);
        }
    }
}

// A listing of 200,000 instructions, appended after text already in the String: every line in
// place, with the second export before its instruction. (Appending once rescanned the whole
// listing per piece, which took over a minute at this size.)
TEST(DisassemblerLargeTest, ListsTwoHundredThousandInstructions) {
    constexpr int kInstructions = 200000;
    // 256 MiB, taken from the heap because the source image and the listing both live in this one
    // pool.
    constexpr uint32_t kPoolBytes = 256u << 20;
    std::unique_ptr<uint8_t[]> region(new uint8_t[kPoolBytes]);
    MemoryPool pool = pool_create(region.get(), kPoolBytes);
    const char* const kShapes[] = {"MOV R1,", "ADD R2,LOCAL[", "JMP "};
    std::string source = "EXPORT FUNCTION MAIN:\n";
    // The directives are absent from the source, so the listing has to show the defaults: no
    // globals, a stack of 256 and one thread.
    std::string expected = "; before\n.GLOBAL 0\n.STACK 256\n.THREAD 1\nEXPORT FUNCTION MAIN:\n";
    int64_t address = 0;
    for (int i = 0; i < kInstructions; ++i) {
        if (i == kInstructions / 2) {
            source += "EXPORT FUNCTION HALF:\n";
            expected += "EXPORT FUNCTION HALF:\n";
        }
        const int shape = i % 3;
        // JMP has one operand and takes 8 bytes, the other two shapes take 12. The running address
        // must match the assembler's own layout, or each later line of the expected text would be
        // wrong.
        const int64_t size = shape == 2 ? 8 : 12;
        // A jump targets the instruction after it, so the operand grows with the code. The third
        // instruction lies at 24 and reads JMP 32.
        const std::string operand = std::to_string(shape == 2 ? address + size : i % 1000);
        const std::string instruction = kShapes[shape] + operand + (shape == 1 ? "]" : "");
        source += instruction + "\n";
        std::string digits = std::to_string(address);
        // Pads to six columns but never shortens. The code grows to 2133336 bytes, so later
        // addresses have seven digits and move the line to the right.
        if (digits.size() < 6) digits.insert(0, 6 - digits.size(), ' ');
        expected += digits + ": " + instruction + "\n";
        address += size;
    }
    MemoryBuffer image;
    membuf_init(&pool, &image);
    ASSERT_TRUE(assemble(&pool, source.c_str(), &image, nullptr));

    String text;
    ASSERT_TRUE(string_init(&pool, &text));
    ASSERT_TRUE(string_set(&text, "; before\n"));
    ASSERT_EQ(disassemble(image.data, image.used_size, &text), DisassembleResult::Ok);
    // The first line is the size and checksum comment.
    std::string listing(text.text, static_cast<size_t>(text.length));
    // Equal lengths show that the stored length kept pace with the appended text and that no zero
    // byte lies inside it.
    ASSERT_EQ(std::strlen(text.text), listing.size());
    // "; before" and its line feed take 9 characters, so the appended listing begins at offset 9.
    // Its first line is checked only for being a comment and then removed, since the expected text
    // does not contain it.
    const size_t comment_end = listing.find('\n', 9);
    ASSERT_NE(comment_end, std::string::npos);
    EXPECT_EQ(listing.substr(9, 2), "; ");
    listing.erase(9, comment_end + 1 - 9);
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both texts of several megabytes on
    // a failure. The message gives only the offset of the first difference.
    EXPECT_TRUE(listing == expected)
        << "first difference at byte "
        << std::mismatch(listing.begin(), listing.end(), expected.begin(), expected.end()).first -
               listing.begin();
    string_free(&text);
    membuf_free(&image);
}

} // namespace
} // namespace lq::test
