// Square root, sine and power with results fixed by their formulas, not by the platform library.
#pragma once

#include <cstdint>

namespace lq {

constexpr double kPi = 3.14159265358979323846;

double fast_sqrt(double x);
double sin_series(double radians);
float sin_deg(float degrees);
float cos_deg(float degrees);
// Whole non-negative exponents multiply; any other exponent follows the fdlibm algorithm.
double power(double a, double b);
int32_t int_power(int32_t a, int32_t n);

} // namespace lq
