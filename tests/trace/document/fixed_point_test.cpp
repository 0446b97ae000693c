/*
 * Checks FormatFixed2 against the C library's "%.2f", first on chosen edge values, then on 1.2
 * million generated ones whose fixed seed makes a failure repeatable.
 */
#include "trace/document/fixed_point.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

namespace {

std::string Printf2(double v) {
    // The longest finite double needs 314 bytes: sign, 309 digits, point, two decimals and
    // terminator.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string Fixed2(double v) {
    Fixed2Buffer buf;
    return std::string(FormatFixed2(v, buf));
}

TEST(FormatFixed2, RoundsAsTheCLibrary) {
    // 0.125 and 0.375 are exact ties, giving 0.12 and 0.38 when ties go to even; 2.675 is stored
    // slightly low and gives 2.67.
    const double samples[] = {0.0, -0.0, 0.005, 0.015, 0.025, 0.125, 0.375, 2.675, 1.005, 0.07, 2.5,
                              1.234567, 0.994999, 0.995, 99.995, 1e12 + 0.125, 1099511627775.995,
                              1099511627776.5, 1.8446744073709552e17, -1.0, -0.004, 5e-324, 2.2250738585072014e-308,
                              0.004999999999999999, 0.005000000000000001, 1e-5, 0.0050000000000000001,
                              std::numeric_limits<double>::infinity(), std::nan("")};
    for (double v : samples) EXPECT_EQ(Fixed2(v), Printf2(v)) << v;

    // The values the writers produce: integer trace times times 1/u or divided by u.
    std::mt19937_64 rng(7);
    const double f100 = 1.0 / 100.0, f1e6 = 1.0 / 1000000.0;
    for (int i = 0; i < 200000; ++i) {
        double t = static_cast<double>(rng() % 100000000000ull);
        for (double v : {t * f100, t / 100.0, t * f1e6, t / 1000000.0, t / 8.0}) {
            ASSERT_EQ(Fixed2(v), Printf2(v)) << v;
        }
    }
    for (int i = 0; i < 200000; ++i) {
        // The shift leaves 53 bits, which a double holds exactly, and ldexp scales them by 2^0
        // down to 2^-79.
        double v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
        ASSERT_EQ(Fixed2(v), Printf2(v)) << v;
    }
}

}  // namespace
