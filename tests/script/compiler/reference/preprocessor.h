// The preprocessor: source registration ("#NAME"), and the "#INCLUDE" and "#DEFINE" passes over
// the main text before it is compiled.
//
// Registration removes comments and redundant white space and files the text under its name.
// "#INCLUDE" splices another registered source in place of its line (each source at most once,
// the main one never); "#DEFINE" removes its line and afterwards replaces every word equal to
// the name, in any letter case, by the value. Nothing inside string or character literals is
// replaced, and values are not expanded again.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "script/compiler/reference/compiler.h"

namespace lq::compiler_reference {

[[nodiscard]] int32_t preprocess_include(Compiler* compiler, String* work, Vector* sources);
[[nodiscard]] int32_t preprocess_define(Compiler* compiler, String* work, Vector* sources);

} // namespace lq::compiler_reference
