// Classification of operand texts: each form, its near misses, and texts that look like the
// start of one form but belong to another (or to none).
#include "script/assembler/operand.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lq {
namespace {

TEST(OperandClassify, EveryFormAndItsNearMisses) {
    constexpr uint32_t kNone = 0;
    const struct {
        const char* text;
        uint32_t kind;
    } cases[] = {
        {"SP", operand_kind_bit(OperandKind::SP)},
        {"IP", operand_kind_bit(OperandKind::IP)},
        {"BP", operand_kind_bit(OperandKind::BP)},
        {"SPX", kNone},
        {"S", kNone},
        {"XP", kNone},
        {"BS", kNone},
        {"GLOBAL[3]", operand_kind_bit(OperandKind::Global)},
        {"GLOBAL[BP+1]", operand_kind_bit(OperandKind::Global)},
        {"GLOBAL[3", kNone},
        {"GLOBAL", kNone},
        {"LOCAL[R1]", operand_kind_bit(OperandKind::Local)},
        {"LOCAL[]", operand_kind_bit(OperandKind::Local)},
        {"LOCAL3]", kNone},
        {"\"text\"", operand_kind_bit(OperandKind::String)},
        {"\"", kNone},
        {"$PRINT", operand_kind_bit(OperandKind::Host)},
        {"$", kNone},
        {"'A'", operand_kind_bit(OperandKind::Int)},
        {"0X1F", operand_kind_bit(OperandKind::Int)},
        {"0XG", kNone},
        {"R7", operand_kind_bit(OperandKind::Register)},
        {"R9", operand_kind_bit(OperandKind::Register)},
        {"R", kNone},
        {"@0A0B@", operand_kind_bit(OperandKind::Memory)},
        {"-12", operand_kind_bit(OperandKind::Int)},
        {"-", kNone},
        {"1.5", operand_kind_bit(OperandKind::Float)},
        {"-.5", operand_kind_bit(OperandKind::Float)},
        {"1.2.3", kNone},
        {"LABEL_1", kNone},
        {"", kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operand_classify(c.text, static_cast<int32_t>(std::strlen(c.text))), c.kind)
            << '"' << c.text << '"';
    }
}

} // namespace
} // namespace lq
