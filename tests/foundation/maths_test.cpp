/*
 * Compares the maths functions with the standard library and the random generator with fixed
 * outputs. Finite powers may differ from std::pow by one unit in the last place, measured by ulps,
 * while infinities, zeros and NaN must agree through same_bits. The integer powers are held to
 * exact values, wrapping included, and the roots and sines to small tolerances.
 */
#include "foundation/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "foundation/random.h"

namespace lq {
namespace {

// Distance in units in the last place between two finite doubles of the same sign.
int64_t ulps(double a, double b) {
    // Read as integers, the bits of neighbouring positive doubles differ by one. Negative ones
    // count the other way, so they are mirrored below, which also maps -0.0 to 0. The same sign is
    // needed to keep the difference in range: 2.0 against -2.0 would give 2^63, one more than
    // int64_t holds.
    int64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    if (x < 0) x = INT64_MIN - x;
    if (y < 0) y = INT64_MIN - y;
    return x > y ? x - y : y - x;
}

bool same_bits(double a, double b) {
    // NaN has many bit patterns, so any two count as equal. The byte comparison after this tells
    // -0.0 from 0.0, which == would not.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, 8) == 0;
}

TEST(Maths, PowerSpecialCasesMatchTheLibrary) {
    const double inf = INFINITY, nan = NAN;
    const double values[] = {0.0,     -0.0,  1.0,    -1.0,        0.5,        -0.5, 2.0,
                             -2.0,    3.0,   -3.0,   inf,         -inf,       nan,  1e-310,
                             -1e-310, 1e300, -1e300, 0.999999999, 1.000000001};
    // Whole exponents beyond the 32-bit range are among these, because their parity decides the
    // sign: -2 to the power 1e10 + 1, which is odd, is -infinity, while 1e20 is even and gives
    // +infinity.
    const double exponents[] = {0.5,  -0.5, -1.0, -2.0, -3.0,     1.5,       -1.5,   inf,
                                -inf, nan,  2.5,  -0.0, 1e10 + 1, -1e10 - 1, 1e20,   -1e20,
                                3e9,  -3e9, 0.0,  1.0,  2.0,      3.0,       5000.0, 5001.0};
    for (double a : values) {
        for (double b : exponents) {
            double expected = std::pow(a, b);
            double got = power(a, b);
            if (std::isnan(expected) || std::isinf(expected) || expected == 0.0 || std::isnan(a) ||
                std::isnan(b) || std::isinf(a) || std::isinf(b) || a == 0.0) {
                EXPECT_TRUE(same_bits(got, expected))
                    << a << "^" << b << " = " << got << ", library " << expected;
            } else {
                EXPECT_LE(ulps(got, expected), 1) << a << "^" << b;
            }
        }
    }
}

TEST(Maths, PowerAgreesWithinOneUlp) {
    struct Case {
        double a, b;
    };
    // Several cases sit at the edges of the double range: 2^-1074 is the smallest subnormal,
    // 2^-1075 half of that, and 2^1023.5 lies just below overflow.
    for (Case c : {Case{2, -2}, Case{2, 0.5}, Case{10, -3}, Case{10, 0.3}, Case{1.5, 2.25},
                   Case{7.25, -0.125}, Case{0.1, 3.7}, Case{123456.789, 0.333}, Case{-8, -3},
                   Case{1e-300, -0.9}, Case{2, -1074}, Case{2, -1075}, Case{2, 1023.5},
                   Case{0.9999999, -1e7}, Case{1.0000001, 1e9 + 0.5}, Case{3, -700.5},
                   Case{1.7e-308, 0.999}, Case{4.9e-324, 0.5}}) {
        double expected = std::pow(c.a, c.b);
        double got = power(c.a, c.b);
        if (expected == 0.0 || std::isinf(expected)) {
            EXPECT_TRUE(same_bits(got, expected)) << c.a << "^" << c.b;
        } else {
            EXPECT_LE(ulps(got, expected), 1)
                << c.a << "^" << c.b << " = " << got << " vs " << expected;
        }
    }
    EXPECT_EQ(power(2, -2), 0.25);
    EXPECT_LE(ulps(power(2, 0.5), std::sqrt(2.0)), 1);

    std::mt19937_64 gen(7);
    // These ranges keep results between about 1e-180 and 1e180, so each one is finite, normal and
    // positive, as ulps needs.
    std::uniform_real_distribution<double> base(1e-3, 1e3), exponent(-60, 60);
    int64_t worst = 0;
    for (int k = 0; k < 20000; ++k) {
        double a = base(gen), b = exponent(gen);
        worst = std::max(worst, ulps(power(a, b), std::pow(a, b)));
    }
    EXPECT_LE(worst, 1);
}

TEST(Maths, WholeExponentsMultiply) {
    EXPECT_EQ(power(3, 4), 81.0);
    EXPECT_EQ(power(-2, 3), -8.0);
    EXPECT_EQ(power(0, 0), 1.0);
    EXPECT_EQ(power(1.1, 0), 1.0);
    // Repeated products stop at infinity and zero.
    EXPECT_TRUE(std::isinf(power(10, 400)));
    EXPECT_EQ(power(1e-200, 3), 0.0);
    EXPECT_EQ(int_power(2, 10), 1024);
    // A negative exponent gives 0, the whole part of 1/5.
    EXPECT_EQ(int_power(5, -1), 0);
    EXPECT_EQ(int_power(7, 0), 1);
    EXPECT_EQ(int_power(-3, 3), -27);
    EXPECT_EQ(int_power(2, 31), INT32_MIN); // wraps
    // 3^20 is 3486784401 and still fits in 32 unsigned bits. Its square, wrapped in unsigned
    // arithmetic, is 3^40 modulo 2^32, without the undefined overflow of signed numbers.
    EXPECT_EQ(int_power(3, 40), static_cast<int32_t>(3486784401u * 3486784401u));
    EXPECT_EQ(int_power(-1, INT32_MAX), -1);
}

TEST(Maths, SquareRootAndSine) {
    for (double x : {1e-300, 0.25, 2.0, 3.0, 1e6, 12345.678, 1e300}) {
        // The tolerance grows with the root, so it is relative and means the same for 1e-300 and
        // 1e300.
        EXPECT_NEAR(fast_sqrt(x), std::sqrt(x), std::sqrt(x) * 1e-15) << x;
    }
    EXPECT_EQ(fast_sqrt(0.0), 0.0);
    for (double x : {0.0, 0.5, 1.0, -2.0, 3.0, 6.0, 10.0, -100.0, 1000.0}) {
        EXPECT_NEAR(sin_series(x), std::sin(x), 1e-9) << x;
    }
    EXPECT_NEAR(sin_deg(90), 1.0f, 1e-6f);
    // Whole turns must drop out exactly: 450 and -270 both come down to 90, so equality is asked
    // for instead of closeness.
    EXPECT_EQ(sin_deg(450), sin_deg(90));
    EXPECT_EQ(sin_deg(-270), sin_deg(90));
    EXPECT_NEAR(cos_deg(0), 1.0f, 1e-6f);
    EXPECT_NEAR(cos_deg(60), 0.5f, 1e-6f);
    EXPECT_NEAR(sin_deg(30.5f), std::sin(30.5 * M_PI / 180), 1e-6);
    // Two whole turns leave -0.25 degrees, and the cosine is the same for 0.25.
    EXPECT_NEAR(cos_deg(-720.25f), std::cos(0.25 * M_PI / 180), 1e-6);
}

TEST(Random, FirstOutputsOfFixedSeeds) {
    // From tests/foundation/fixtures/random_reference.py, written from the generator's
    // description: "random_reference.py 5489 6" and "random_reference.py -1 3".
    random_seed(5489);
    for (int64_t expected : {1946606801637246702ll, 3758929137393058727ll, 5408821448411944702ll,
                             4931889064162132175ll, 8958159401810379950ll, 7239362989469152535ll}) {
        EXPECT_EQ(random_next(), expected);
    }
    random_seed(-1);
    for (int64_t expected : {5635890881496422011ll, 2545955563987350335ll, 2009467896811695293ll}) {
        EXPECT_EQ(random_next(), expected);
    }
    // Across a regeneration of all 312 words (outputs 1, 312, 313 and 1000 of seed 1700000000).
    random_seed(1700000000);
    int64_t outputs[1000];
    for (int64_t& v : outputs)
        v = random_next();
    // Outputs are counted from 1 above and from 0 here: index 311 is the last word of the first
    // block and 312 the first after it is regenerated. Index 999 lies behind three regenerations.
    EXPECT_EQ(outputs[0], 3243815373166584282ll);
    EXPECT_EQ(outputs[311], 2895328232169538213ll);
    EXPECT_EQ(outputs[312], 8101431383150653993ll);
    EXPECT_EQ(outputs[999], 3493669640620466109ll);
}

} // namespace
} // namespace lq
