// Number texts: the system's own conversions, identical on every platform.
#pragma once

#include <cstdint>

namespace lq {

// Skips leading " ", optional sign, digits up to the first non-digit; wraps in 32 bits.
int32_t text_to_int(const char* text);
// Optional sign, digits, optional fraction, optional exponent ("e" / "E").
float text_to_float(const char* text);
// Length written, or 0 when the text and its terminator do not fit in `size` bytes.
int32_t int_to_text(int32_t value, char* buffer, int32_t size);
// Fixed point, truncated toward zero; "NaN" (and 0 returned) when the scaled fraction does not
// fit a 32-bit integer.
int32_t float_to_text(float value, char* buffer, int32_t size, int32_t precision);
int32_t text_is_number(const char* text);
int32_t text_is_float(const char* text);

} // namespace lq
