// The peephole optimiser: textual rewrite rules over the compiler's assembly text.
//
// Each rule is a pattern and a replacement in the "%n" placeholder notation of
// string_replace_pattern. One pass applies all rules in order, each to every match in the text;
// passes repeat until one changes nothing. Every rule makes the text shorter, so this ends.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"

namespace lq {

struct PeepholeRule {
    const char* pattern;
    const char* replacement;
};

constexpr int32_t kPeepholeRuleCount = 16;

// The order matters: later rules see the text the earlier ones left in the same pass.
constexpr PeepholeRule kPeepholeRules[kPeepholeRuleCount] = {
    {"SUB SP,0\n", ""},                          // 1 an empty frame
    {"SUB %1,0\n", ""},                          // 2 subtracting 0
    {"ADD %1,0\n", ""},                          // 3 adding 0
    {"MUL %1,1\n", ""},                          // 4 multiplying by 1
    {"PUSH %1\nPOP %1\n", ""},                   // 5 a push popped into the same place
    {"JMP %1\n%1:\n", "%1:\n"},                  // 6 a jump to the next line
    {"RET\nRET\n", "RET\n"},                     // 7 a doubled return
    {"PUSH %1\nPOP %2\n", "MOV %2,%1\n"},        // 8 a push and pop is a move
    {"MOV R%1,%2\nMOV %3,R%1\n", "MOV %3,%2\n"}, // 9 a value forwarded via a register
    // 10: a register load that the next load of that register, across one comment line,
    // overwrites. The pattern stops at the line break: it must not swallow the ";" that may
    // begin the line after, or that comment would turn into a statement.
    {"MOV R%1,%2\n;%3\nMOV R%1,%4\n", ";%3\nMOV R%1,%4\n"},
    {"MOV R2,0\nFLT R2\n", "MOV R2,0.0\n"},          // 11 the float zero directly
    {"MOV R2,0\nADD R2,%1\n", "MOV R2,%1\n"},        // 12 load 0, add x: load x
    {"MOV R1,0\nADD R1,%1\n", "MOV R1,%1\n"},        // 13 the same for R1
    {"MOV %1,R1\nMOV R1,%1\n", "MOV %1,R1\n"},       // 14 a copy straight back
    {"MOV R1,%1\nMOV %1,R1\n", "MOV R1,%1\n"},       // 15 the same the other way
    {"PUSH R1\nMOV R2,%1\nPOP R1\n", "MOV R2,%1\n"}, // 16 R1 saved around a load of R2
};

// Rewrites `text` in place until no rule matches. Reports no failure: a rewrite that cannot get
// memory leaves the text as it was before that rule.
void peephole_optimise(String* text);

// The same text, worked out piece by piece: `starts` (of int32, increasing) are positions of
// line starts where the writer of the text began a new part of it (the compiler: a function).
// Each piece is optimised on its own, with the first line of the next one after it, in a buffer
// that stays in the cache; a piece whose walks could come out differently in the whole text
// (an attempt reading past that line, a rewrite of a piece's first line, or a rewrite the walks
// cannot do) sends the whole text through peephole_optimise instead. 1 when the pieces were
// kept apart, 0 when the whole text was optimised at once; the text is the same either way.
//
// With `finish`, each finished piece goes through it before it joins the text: it may change
// the piece's `length` bytes in place and gives their new length (at most `length`). Where 0 is
// returned the text went through peephole_optimise whole and `finish` saw nothing of the result:
// what it kept of the pieces it saw is the caller's to drop.
struct PeepholeFinish {
    int32_t (*piece)(void* context, char* bytes, int32_t length);
    void* context;
};
int32_t peephole_optimise_pieces(String* text, const Vector* starts,
                                 const PeepholeFinish* finish = nullptr);

} // namespace lq
