// The program's random generator: a 312-word 64-bit Mersenne Twister variant with signed shifts.
// One global state, used from one thread.
#pragma once

#include <cstdint>

namespace lq {

void random_seed(int64_t seed);
// Never 0x7FFFFFFFFFFFFFFF. (The final tempering step clears the sign bit, so the results are
// in fact never negative.)
int64_t random_next();

} // namespace lq
