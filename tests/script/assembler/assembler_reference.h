// Reference: guards the assembler's images, failures and debug info; stays as its oracle.
// The assembler before its own scanner, kept unchanged as the reference of the differential
// test: same results, images, failures and debug info for every text.
#pragma once

#include <cstdint>

#include "foundation/memory_buffer.h"
#include "foundation/memory_pool.h"
#include "script/assembler/assembler.h"
#include "script/assembler/script_image.h"

namespace lq::reference {

[[nodiscard]] int32_t reference_assemble(MemoryPool* pool, const char* text, MemoryBuffer* out,
                                         DebugInfo* debug);
const AssembleFailure* reference_assemble_last_failure();
// The operand classifier of the same time (operand_classify tried form by form).
uint32_t reference_classify(const char* text, int32_t length);

} // namespace lq::reference
