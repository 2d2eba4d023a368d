// The first removal of the script-line marks, one byte at a time, kept as the oracle of the
// line-at-a-time one in compile_job.cpp.
#pragma once

#include "foundation/string.h"
#include "foundation/vector.h"

namespace lq::reference {

void strip_line_marks(String* text, Vector* lines);

} // namespace lq::reference
