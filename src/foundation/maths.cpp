#include "foundation/maths.h"

namespace lq {

namespace {

uint64_t bits_of(double x) {
    return __builtin_bit_cast(uint64_t, x);
}
double from_bits(uint64_t b) {
    return __builtin_bit_cast(double, b);
}

int32_t high_word(double x) {
    return static_cast<int32_t>(bits_of(x) >> 32);
}
uint32_t low_word(double x) {
    return static_cast<uint32_t>(bits_of(x));
}

double with_high(double x, int32_t high) {
    return from_bits((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low_word(x));
}

double with_low(double x, uint32_t low) {
    return from_bits((bits_of(x) & 0xFFFFFFFF00000000ull) | low);
}

double make_double(int32_t high, uint32_t low) {
    return from_bits((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

double abs_of(double x) {
    return from_bits(bits_of(x) & 0x7FFFFFFFFFFFFFFFull);
}

double copy_sign(double magnitude, double sign) {
    return from_bits((bits_of(magnitude) & 0x7FFFFFFFFFFFFFFFull) |
                     (bits_of(sign) & 0x8000000000000000ull));
}

// Truncation toward zero through a 32-bit integer. A value outside its range gives the most
// negative integer, as the processor's conversion does.
int32_t truncate_to_int(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

constexpr double kHuge = 1.0e300;
constexpr double kTiny = 1.0e-300;
constexpr double kTwo54 = 1.80143985094819840000e+16;
constexpr double kTwoM54 = 5.55111512312578270212e-17;

// x * 2^n with a single rounding, for results that may be subnormal.
double scale_by_power_of_two(double x, int32_t n) {
    int32_t hx = high_word(x);
    uint32_t lx = low_word(x);
    int32_t k = (hx & 0x7FF00000) >> 20;
    if (k == 0) {
        if ((lx | static_cast<uint32_t>(hx & 0x7FFFFFFF)) == 0) return x;
        x *= kTwo54;
        hx = high_word(x);
        k = ((hx & 0x7FF00000) >> 20) - 54;
        if (n < -50000) return kTiny * x;
    }
    if (k == 0x7FF) return x + x;
    k += n;
    if (k > 0x7FE) return kHuge * copy_sign(kHuge, x);
    if (k > 0) return with_high(x, (hx & static_cast<int32_t>(0x800FFFFF)) | (k << 20));
    if (k <= -54) {
        if (n > 50000) return kHuge * copy_sign(kHuge, x);
        return kTiny * copy_sign(kTiny, x);
    }
    k += 54;
    return with_high(x, (hx & static_cast<int32_t>(0x800FFFFF)) | (k << 20)) * kTwoM54;
}

// Format notes for the general power: x^y = 2^(y * log2 x). log2 |x| is computed in extra
// precision as a head and tail (t1 + t2): |x| = 2^n * ax with ax reduced to [sqrt(2/3),
// sqrt(3/2)) around 1 or 1.5 (bp), s = (ax - bp) / (ax + bp), and log(ax) from a polynomial in
// s^2. y is split into a 21-bit head and a tail so that y * log2 x stays exact enough, and the
// product z = n' + r (|r| <= 0.5) gives 2^r from a rational approximation, scaled by 2^n'.
constexpr double kBp[] = {1.0, 1.5};
constexpr double kDpHigh[] = {0.0, 5.84962487220764160156e-01};
constexpr double kDpLow[] = {0.0, 1.35003920212974897128e-08};
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kL1 = 5.99999999999994648725e-01;
constexpr double kL2 = 4.28571428578550184252e-01;
constexpr double kL3 = 3.33333329818377432918e-01;
constexpr double kL4 = 2.72728123808534006489e-01;
constexpr double kL5 = 2.30660745775561754067e-01;
constexpr double kL6 = 2.06975017800338417784e-01;
constexpr double kP1 = 1.66666666666666019037e-01;
constexpr double kP2 = -2.77777777770155933842e-03;
constexpr double kP3 = 6.61375632143793436117e-05;
constexpr double kP4 = -1.65339022054652515390e-06;
constexpr double kP5 = 4.13813679705723846039e-08;
constexpr double kLg2 = 6.93147180559945286227e-01;
constexpr double kLg2High = 6.93147182464599609375e-01;
constexpr double kLg2Low = -1.90465429995776804525e-09;
constexpr double kOverflowTail = 8.0085662595372944372e-17;
constexpr double kCp = 9.61796693925975554329e-01;
constexpr double kCpHigh = 9.61796700954437255859e-01;
constexpr double kCpLow = -7.02846165095275826516e-09;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
constexpr double kInvLn2High = 1.44269502162933349609e+00;
constexpr double kInvLn2Low = 1.92596299112661746887e-08;

double general_power(double x, double y) {
    int32_t hx = high_word(x);
    uint32_t lx = low_word(x);
    int32_t hy = high_word(y);
    uint32_t ly = low_word(y);
    int32_t ix = hx & 0x7FFFFFFF;
    int32_t iy = hy & 0x7FFFFFFF;

    // x^0 = 1, and 1^y = 1 even for a not-a-number y.
    if ((static_cast<uint32_t>(iy) | ly) == 0) return 1.0;
    if (hx == 0x3FF00000 && lx == 0) return 1.0;
    if (ix > 0x7FF00000 || (ix == 0x7FF00000 && lx != 0) || iy > 0x7FF00000 ||
        (iy == 0x7FF00000 && ly != 0)) {
        return x + y;
    }

    // For a negative x: 0 when y is not an integer, 1 when it is odd, 2 when it is even.
    int32_t yisint = 0;
    if (hx < 0) {
        if (iy >= 0x43400000) {
            yisint = 2;
        } else if (iy >= 0x3FF00000) {
            int32_t k = (iy >> 20) - 0x3FF;
            if (k > 20) {
                uint32_t j = ly >> (52 - k);
                if ((j << (52 - k)) == ly) yisint = 2 - static_cast<int32_t>(j & 1);
            } else if (ly == 0) {
                int32_t j = iy >> (20 - k);
                if ((j << (20 - k)) == iy) yisint = 2 - (j & 1);
            }
        }
    }

    if (ly == 0) {
        if (iy == 0x7FF00000) {
            // y is +-infinity; (-1)^+-inf is 1.
            if (((ix - 0x3FF00000) | static_cast<int32_t>(lx)) == 0) return 1.0;
            if (ix >= 0x3FF00000) return hy >= 0 ? y : 0.0;
            return hy < 0 ? -y : 0.0;
        }
        if (iy == 0x3FF00000) return hy < 0 ? 1.0 / x : x;
        if (hy == 0x40000000) return x * x;
    }

    double ax = abs_of(x);
    if (lx == 0 && (ix == 0x7FF00000 || ix == 0 || ix == 0x3FF00000)) {
        // x is +-0, +-inf or -1.
        double z = ax;
        if (hy < 0) z = 1.0 / z;
        if (hx < 0) {
            if (((ix - 0x3FF00000) | yisint) == 0) {
                z = (z - z) / (z - z); // (-1)^non-integer is not a number
            } else if (yisint == 1) {
                z = -z;
            }
        }
        return z;
    }

    int32_t negative_x = hx < 0 ? 1 : 0;
    if (negative_x == 1 && yisint == 0) return (x - x) / (x - x);
    double s = negative_x == 1 && yisint == 1 ? -1.0 : 1.0;

    double t1;
    double t2;
    if (iy > 0x41E00000) {
        // |y| > 2^31: the result over- or underflows unless x is very close to 1.
        if (iy > 0x43F00000) {
            if (ix <= 0x3FEFFFFF) return hy < 0 ? kHuge * kHuge : kTiny * kTiny;
            if (ix >= 0x3FF00000) return hy > 0 ? kHuge * kHuge : kTiny * kTiny;
        }
        if (ix < 0x3FEFFFFF) return hy < 0 ? s * kHuge * kHuge : s * kTiny * kTiny;
        if (ix > 0x3FF00000) return hy > 0 ? s * kHuge * kHuge : s * kTiny * kTiny;
        // |1 - x| <= 2^-20: log(x) by x - x^2/2 + x^3/3 - x^4/4.
        double t = ax - 1.0;
        double w = (t * t) * (0.5 - t * (0.3333333333333333333333 - t * 0.25));
        double u = kInvLn2High * t;
        double v = t * kInvLn2Low - w * kInvLn2;
        t1 = with_low(u + v, 0);
        t2 = v - (t1 - u);
    } else {
        int32_t n = 0;
        if (ix < 0x00100000) {
            // Subnormal x: normalise first.
            ax *= kTwo53;
            n -= 53;
            ix = high_word(ax);
        }
        n += (ix >> 20) - 0x3FF;
        int32_t j = ix & 0x000FFFFF;
        // The interval of the mantissa: below sqrt(3/2) around 1, below sqrt(3) around 1.5,
        // otherwise halved into the next binade.
        ix = j | 0x3FF00000;
        int32_t k;
        if (j <= 0x3988E) {
            k = 0;
        } else if (j < 0xBB67A) {
            k = 1;
        } else {
            k = 0;
            n += 1;
            ix -= 0x00100000;
        }
        ax = with_high(ax, ix);

        // ss = s_h + s_l = (ax - bp) / (ax + bp)
        double u = ax - kBp[k];
        double v = 1.0 / (ax + kBp[k]);
        double ss = u * v;
        double s_h = with_low(ss, 0);
        double t_h = make_double(((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18), 0);
        double t_l = ax - (t_h - kBp[k]);
        double s_l = v * ((u - s_h * t_h) - s_h * t_l);
        // log(ax)
        double s2 = ss * ss;
        double r = s2 * s2 * (kL1 + s2 * (kL2 + s2 * (kL3 + s2 * (kL4 + s2 * (kL5 + s2 * kL6)))));
        r += s_l * (s_h + ss);
        s2 = s_h * s_h;
        t_h = with_low(3.0 + s2 + r, 0);
        t_l = r - ((t_h - 3.0) - s2);
        u = s_h * t_h;
        v = s_l * t_h + t_l * ss;
        // 2 / (3 log 2) * (ss + ...)
        double p_h = with_low(u + v, 0);
        double p_l = v - (p_h - u);
        double z_h = kCpHigh * p_h;
        double z_l = kCpLow * p_h + p_l * kCp + kDpLow[k];
        // log2(ax) = n + dp_h + z_h + z_l
        double t = static_cast<double>(n);
        t1 = with_low(((z_h + z_l) + kDpHigh[k]) + t, 0);
        t2 = z_l - (((t1 - t) - kDpHigh[k]) - z_h);
    }

    // (y1 + y2) * (t1 + t2) with y1 the head of y.
    double y1 = with_low(y, 0);
    double p_l = (y - y1) * t1 + y * t2;
    double p_h = y1 * t1;
    double z = p_l + p_h;
    int32_t j = high_word(z);
    uint32_t i = low_word(z);
    if (j >= 0x40900000) {
        // z >= 1024
        if (((static_cast<uint32_t>(j) - 0x40900000u) | i) != 0) return s * kHuge * kHuge;
        if (p_l + kOverflowTail > z - p_h) return s * kHuge * kHuge;
    } else if ((j & 0x7FFFFFFF) >= 0x4090CC00) {
        // z <= -1075
        if (((static_cast<uint32_t>(j) - 0xC090CC00u) | i) != 0) return s * kTiny * kTiny;
        if (p_l <= z - p_h) return s * kTiny * kTiny;
    }

    // 2^(p_h + p_l): split off the nearest integer n when |z| > 0.5.
    int32_t magnitude = j & 0x7FFFFFFF;
    int32_t k = (magnitude >> 20) - 0x3FF;
    int32_t n = 0;
    if (magnitude > 0x3FE00000) {
        n = j + (0x00100000 >> (k + 1));
        k = ((n & 0x7FFFFFFF) >> 20) - 0x3FF;
        double t = make_double(n & ~(0x000FFFFF >> k), 0);
        n = ((n & 0x000FFFFF) | 0x00100000) >> (20 - k);
        if (j < 0) n = -n;
        p_h -= t;
    }
    double t = with_low(p_l + p_h, 0);
    double u = t * kLg2High;
    double v = (p_l - (t - p_h)) * kLg2 + t * kLg2Low;
    z = u + v;
    double w = v - (z - u);
    t = z * z;
    t1 = z - t * (kP1 + t * (kP2 + t * (kP3 + t * (kP4 + t * kP5))));
    double r = (z * t1) / (t1 - 2.0) - (w + z * w);
    z = 1.0 - (r - z);
    int32_t high = high_word(z) + n * (1 << 20);
    if ((high >> 20) <= 0) {
        z = scale_by_power_of_two(z, n); // subnormal result
    } else {
        z = with_high(z, high);
    }
    return s * z;
}

// Whole exponents up to this size multiply; larger ones (where the product can only stay at
// +-1 or run to infinity or zero) take the general path so that the loop stays bounded.
constexpr double kMaxMultipliedExponent = 4096.0;

} // namespace

double fast_sqrt(double x) {
    double y = from_bits(0x5FE6EC85E7DE30DAull - (bits_of(x) >> 1));
    for (int k = 0; k < 8; ++k)
        y = y * (1.5 - 0.5 * x * y * y);
    return y * x;
}

double sin_series(double radians) {
    constexpr double kTwoPi = 2.0 * kPi;
    double x = radians - truncate_to_int(radians / kTwoPi) * kTwoPi;
    double term = x;
    double sum = x;
    double minus_x2 = -x * x;
    for (int k = 1; k < 16; ++k) {
        term = term * minus_x2 / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

namespace {

float degrees_to_radians(float degrees) {
    int32_t whole = truncate_to_int(degrees);
    float reduced = degrees - static_cast<float>(360 * (whole / 360));
    return reduced * 0.017453292f;
}

} // namespace

float sin_deg(float degrees) {
    return static_cast<float>(sin_series(degrees_to_radians(degrees)));
}

float cos_deg(float degrees) {
    return static_cast<float>(sin_series(kPi / 2.0 - degrees_to_radians(degrees)));
}

double power(double a, double b) {
    if (b >= 0.0 && b <= kMaxMultipliedExponent &&
        b == static_cast<double>(static_cast<int32_t>(b))) {
        double product = 1.0;
        int32_t n = static_cast<int32_t>(b);
        for (int32_t k = 0; k < n; ++k) {
            product *= a;
            // Zero stays zero and infinity stays infinite, so the loop stops there; the sign
            // is still that of n factors a.
            if (product == 0.0 || abs_of(product) > 1.7976931348623157e308) {
                bool negative = (bits_of(a) >> 63) != 0 && (n & 1) != 0;
                return copy_sign(product, negative ? -1.0 : 1.0);
            }
        }
        return product;
    }
    return general_power(a, b);
}

int32_t int_power(int32_t a, int32_t n) {
    if (n < 0) return 0;
    // Square and multiply: in wrapping 32-bit arithmetic this equals n repeated products.
    uint32_t product = 1;
    uint32_t base = static_cast<uint32_t>(a);
    for (uint32_t e = static_cast<uint32_t>(n); e != 0; e >>= 1) {
        if ((e & 1) != 0) product *= base;
        base *= base;
    }
    return static_cast<int32_t>(product);
}

} // namespace lq
