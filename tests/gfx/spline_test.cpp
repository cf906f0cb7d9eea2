/*
 * Checks the spline code by building curves from short text lists of numbers and comparing
 * evaluated positions with values worked out by hand. Type 0 gives an open curve that holds its
 * end values outside the knots, and type 1 a closed one that repeats. Each test builds its curves
 * through a small owning wrapper, so they are released even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/spline.h"

namespace {

struct SplineHolder {
    Spline* s;
    // A refused spline leaves s null, so tests check it before reading its fields. The destructor
    // may still run then, as gfx_DoneSpline accepts null.
    SplineHolder(int num, int type, const char* values) : s(gfx_InitSpline(num, type, values)) {}
    ~SplineHolder() { gfx_DoneSpline(s); }
    // The type isn't remembered from construction: pass the same one here.
    double at(int type, float x) const { return gfx_CalcSpline(s, type, x); }
};

constexpr double kEps = 1e-5;

TEST(Spline, OpenCurveHitsItsKnotsAndHoldsItsEnds) {
    SplineHolder sp(3, 0, "0 10 0");
    ASSERT_NE(sp.s, nullptr);
    EXPECT_EQ(sp.s->segments, 2);
    EXPECT_NEAR(sp.at(0, 0), 0, kEps);
    EXPECT_NEAR(sp.at(0, 1), 10, kEps);
    EXPECT_NEAR(sp.at(0, 2), 0, kEps);
    EXPECT_NEAR(sp.at(0, -5), 0, kEps);
    EXPECT_NEAR(sp.at(0, 7), 0, kEps);
    // Asked again after positions outside the curve, since earlier lookups must not change the
    // answer.
    EXPECT_NEAR(sp.at(0, 2), 0, kEps);
    const double mid = sp.at(0, 0.5f);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 10);
    EXPECT_NEAR(mid, sp.at(0, 1.5f), kEps);  // symmetric about the middle knot
    // Natural ends: no curvature at the ends; 2 M[1] = 3 (0 - 20 + 0) in the middle.
    EXPECT_NEAR(sp.s->c[0], 0, kEps);
    EXPECT_NEAR(sp.s->c[1], -15, kEps);  // M[1] = -30, c = M / 2
    EXPECT_NEAR(mid, 6.875, kEps);       // B/2 + D/8 with B = 15, D = -5
}

TEST(Spline, EvenlySpacedValuesGiveAStraightLine) {
    SplineHolder sp(4, 0, "0 1 2 3");
    ASSERT_NE(sp.s, nullptr);
    for (int s = 0; s < 3; ++s) {
        // Exact comparison works because the second differences are exactly zero, e.g. 0 - 2 + 2,
        // so no rounding enters.
        EXPECT_EQ(sp.s->c[s], 0.0f);
        EXPECT_EQ(sp.s->d[s], 0.0f);
    }
    EXPECT_NEAR(sp.at(0, 1.5f), 1.5, kEps);
    EXPECT_NEAR(sp.at(0, 2.25f), 2.25, kEps);
}

TEST(Spline, ClosedCurveRepeatsInBothDirections) {
    SplineHolder sp(3, 1, "5 6 7");
    ASSERT_NE(sp.s, nullptr);
    EXPECT_EQ(sp.s->segments, 7);
    // The period is 3 and the first value sits at position 1, so position 0 has the last value, 7.
    // For -301, adding 303 gives 2, hence 6.
    struct {
        float pos;
        double value;
    } knots[] = {{0, 7}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {-1, 6}, {-2, 5}, {-3, 7}, {300, 7}, {-301, 6}};
    for (auto k : knots) EXPECT_NEAR(sp.at(1, k.pos), k.value, kEps) << k.pos;
    const double half = sp.at(1, 0.5f);
    EXPECT_NEAR(sp.at(1, 3.5f), half, kEps);
    EXPECT_NEAR(sp.at(1, -2.5f), half, kEps);
    EXPECT_NEAR(sp.at(1, 2.75f), sp.at(1, -0.25f), kEps);
    // No jump where the curve is joined: the value just below and above 0 meet.
    EXPECT_NEAR(sp.at(1, -0.001f), sp.at(1, 0.001f), 1e-2);
}

TEST(Spline, FieldsThatAreNotNumbersAndMissingFieldsAreZero) {
    SplineHolder odd(3, 0, "4 x 4");
    ASSERT_NE(odd.s, nullptr);
    EXPECT_NEAR(odd.at(0, 1), 0, kEps);
    EXPECT_NEAR(odd.at(0, 2), 4, kEps);

    // The two missing fields become zero knots, giving 3 3 0 0, and position 9 holds the last of
    // them.
    SplineHolder few(4, 0, "3 3");
    ASSERT_NE(few.s, nullptr);
    EXPECT_NEAR(few.at(0, 1), 3, kEps);
    EXPECT_NEAR(few.at(0, 2), 0, kEps);
    EXPECT_NEAR(few.at(0, 9), 0, kEps);

    // Closed with fewer fields: the loop is built from the values read.
    SplineHolder loop(5, 1, "1 2 3");
    ASSERT_NE(loop.s, nullptr);
    EXPECT_NEAR(loop.at(1, 1), 1, kEps);
    EXPECT_NEAR(loop.at(1, 3), 3, kEps);
}

TEST(Spline, ReadsOnlyNumFieldsOfTheRestOfTheLine) {
    SplineHolder sp(3, 0, "1 2 3 org=5 scale=2");
    ASSERT_NE(sp.s, nullptr);
    EXPECT_NEAR(sp.at(0, 2), 3, kEps);
    EXPECT_NEAR(sp.at(0, 9), 3, kEps);
}

TEST(Spline, RefusesWhatCannotBeBuilt) {
    EXPECT_EQ(gfx_InitSpline(1, 0, "1"), nullptr);
    EXPECT_EQ(gfx_InitSpline(-4, 1, "1"), nullptr);
    // A short list is normally filled up with zeros, but a count this large must yield null.
    EXPECT_EQ(gfx_InitSpline(2000000000, 0, "1 2 3"), nullptr);
    EXPECT_EQ(gfx_DoneSpline(nullptr), 1);
}

TEST(Spline, WildPositionsStayInsideTheCurve) {
    SplineHolder open(3, 0, "1 2 3");
    SplineHolder closed(3, 1, "1 2 3");
    for (float x : {1e30f, -1e30f, __builtin_nanf(""), __builtin_inff(), -__builtin_inff()}) {
        const double a = open.at(0, x);
        // NaN has no side of its own, so either end value passes.
        EXPECT_TRUE(a == 1 || a == 3 || std::abs(a - 1) < kEps || std::abs(a - 3) < kEps) << x;
        const double b = closed.at(1, x);
        (void)b;  // any value; it must only not read outside the curve
    }
}

}  // namespace
