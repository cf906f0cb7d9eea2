// The layer renderer and the time line: placement arithmetic, sampling,
// clipping, the opaque rule, position clamping and interpolation, layer order.
#include <cmath>
#include <iterator>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "blend_fixture.h"
#include "tests/support/fake_platform.h"

namespace {

using blendtest::Anim;
using blendtest::Bitmap;
using blendtest::decode;
using blendtest::Samples;
using blendtest::solid;

struct PlaceCase {
    const char* name;
    int side;
    float angle;
    int ex, ey;
    int32_t ux, vx, uy, vy;
    int64_t u0, v0;
};

TEST(BlendPlace, PinsTheBoxAndStepsOfKnownAngles) {
    const PlaceCase cases[] = {
        {"4x4 unturned", 4, 0, -1, -1, 65536, 0, 0, 65536, 65536, 65536},
        {"64 unturned", 64, 0, -1, -1, 65536, 0, 0, 65536, 65536, 65536},
        // float(14 * 0.70710678) rounds up, so the half diagonal reaches 7.
        {"14 unturned", 14, 0, 0, 0, 65536, 0, 0, 65536, 0, 0},
        {"eighth turn", 64, 32, 13, 13, 46340, -46340, 46340, 46340, -2073508, 2097152},
        {"eighth turn back", 64, -32, 13, 13, 46340, 46340, -46340, 46340, 2097152, -2073508},
        {"quarter turn", 64, 64, 0, 0, 0, -65535, 65535, 0, 0, 4194304},
        {"half turn", 64, 128, 0, 0, -65535, 0, 0, -65535, 4194304, 4194303},
        {"13 units on 256", 256, 13, 33, 33, 62228, -20557, 20557, 62228, -4939869, 1679598},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BlendPlacement p = bl_Place(c.side, c.angle, 5, -3);
        EXPECT_EQ(p.ex, c.ex);
        EXPECT_EQ(p.ey, c.ey);
        EXPECT_EQ(p.ux, c.ux);
        EXPECT_EQ(p.vx, c.vx);
        EXPECT_EQ(p.uy, c.uy);
        EXPECT_EQ(p.vy, c.vy);
        EXPECT_EQ(p.x0, 5 - c.ex);
        EXPECT_EQ(p.y0, -3 - c.ey);
        EXPECT_EQ(p.nw, c.side + 2 * c.ex);
        EXPECT_EQ(p.nh, c.side + 2 * c.ey);
        EXPECT_EQ(p.u0, c.u0);
        EXPECT_EQ(p.v0, c.v0);
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        const BlendPlacement p = bl_Place(64, bad, 0, 0);
        EXPECT_EQ(p.nw, 0);
        EXPECT_EQ(p.nh, 0);
    }
}

TEST(BlendRotate, UnturnedFourByFourWritesOnePixelFromTheInnerSamples) {
    {
        Anim a(1, {solid(4, 3)});
        Bitmap dst(10, 10, 7);
        bl_Rotate(a.a, 1, 0, 0, 0, dst.b);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) EXPECT_EQ(dst.at(x, y), (x == 0 && y == 0) ? 255 : 7) << x << "," << y;
    }
    // Which picture pixels feed which sample: (1,1) top-left, (1,2) bottom-left,
    // (2,1) top-right, (2,2) bottom-right (column, row).
    std::vector<uint8_t> pic(16, 0);
    pic[1 * 4 + 1] = 1;
    pic[2 * 4 + 1] = 2;
    pic[1 * 4 + 2] = 3;
    pic[2 * 4 + 2] = 1;
    Anim a(1, {pic});
    Bitmap dst(10, 10, 7);
    bl_Rotate(a.a, 1, 0, 0, 0, dst.b);
    EXPECT_EQ(decode(dst.at(0, 0)), (Samples{1, 2, 3, 1}));
}

TEST(BlendRotate, UnturnedEvenSidesShowInnerColumnsAndRows) {
    std::mt19937 rng(7);
    for (int W : {2, 4, 6, 8, 16, 64}) {
        SCOPED_TRACE(W);
        std::vector<uint8_t> pic(size_t(W) * W);
        for (uint8_t& v : pic) v = uint8_t(rng() & 3);
        pic[0] = 1;  // opaque: every pixel of the box is written
        Anim a(1, {pic});
        const int side = W / 2 + 2;
        Bitmap dst(side, side, 99);
        // px = py = 1: the box starts at sample (2, 2), output pixel (1, 1).
        bl_Rotate(a.a, 1, 0, 1, 1, dst.b);
        auto p = [&](int c, int r) { return int(pic[size_t(r) * W + c]); };
        const int n = (W - 2) / 2;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int c = x - 1, r = y - 1;
                if (c < 0 || r < 0 || c >= n || r >= n) {
                    EXPECT_EQ(dst.at(x, y), 99) << x << "," << y;
                    continue;
                }
                const Samples want{p(1 + 2 * c, 1 + 2 * r), p(1 + 2 * c, 2 + 2 * r), p(2 + 2 * c, 1 + 2 * r),
                                   p(2 + 2 * c, 2 + 2 * r)};
                EXPECT_EQ(decode(dst.at(x, y)), want) << x << "," << y;
            }
    }
}

TEST(BlendRotate, PositiveAnglesTurnClockwise) {
    // A block in the top-left quadrant ends in the top-right one after a
    // quarter turn, in the bottom-right after a half turn.
    std::vector<uint8_t> pic(64 * 64, 0);
    for (int r = 8; r < 24; ++r)
        for (int c = 8; c < 24; ++c) pic[size_t(r) * 64 + c] = 3;
    Anim a(1, {pic});
    for (auto [angle, right, down] : {std::tuple{0.0f, false, false}, {64.0f, true, false}, {128.0f, true, true},
                                      {192.0f, false, true}, {-64.0f, false, true}}) {
        SCOPED_TRACE(angle);
        Bitmap dst(32, 32);
        bl_Rotate(a.a, 1, angle, 0, 0, dst.b);
        int written = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (dst.at(x, y)) {
                    ++written;
                    EXPECT_EQ(x >= 16, right) << x << "," << y;
                    EXPECT_EQ(y >= 16, down) << x << "," << y;
                }
        EXPECT_GT(written, 40);
    }
}

TEST(BlendRotate, ClipsSampleBySampleAtEveryEdge) {
    // Half a pixel in: with px = 0 the box starts at sample 1, so output column
    // 0 shows picture columns 1 and 2, column 1 shows 3 and 4.
    std::vector<uint8_t> pic(64, 0);
    for (int c = 0; c < 8; ++c) pic[8 + c] = uint8_t(c & 3);  // row 1
    Anim a(1, {pic});
    {
        Bitmap dst(6, 4, 99);
        bl_Rotate(a.a, 1, 0, 0, -1, dst.b);  // box at sample (1, 0): picture rows 1 and 2
        EXPECT_EQ(decode(dst.at(0, 0)), (Samples{1, 0, 2, 0}));
        EXPECT_EQ(decode(dst.at(1, 0)), (Samples{3, 0, 0, 0}));
        EXPECT_EQ(decode(dst.at(2, 0)), (Samples{1, 0, 2, 0}));
    }
    {
        // Three of the box's six columns cut off at the left edge: the three
        // left make one pixel, the odd last sample is dropped.
        Bitmap dst(6, 4, 99);
        bl_Rotate(a.a, 1, 0, -4, -1, dst.b);  // x0 = -3 -> 0, u0 = picture column 4
        EXPECT_EQ(decode(dst.at(0, 0)), (Samples{0, 0, 1, 0}));
        EXPECT_EQ(dst.at(1, 0), 99);
    }
    // Boxes wholly outside leave the picture alone.
    for (auto [px, py] : {std::pair{-100, 0}, {0, -100}, {12, 0}, {0, 8}, {1 << 29, 0}, {0, -(1 << 29)},
                          {std::numeric_limits<int>::min(), 0}, {std::numeric_limits<int>::max(), 0}}) {
        Bitmap dst(6, 4, 99);
        bl_Rotate(a.a, 1, 0, px, py, dst.b);
        EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(24, 99)) << px << "," << py;
    }
}

// The fast renderer against the plain one over many sizes, angles and
// positions, including boxes across every edge and odd box corners.
TEST(BlendRotate, MatchesThePlainRendererEverywhere) {
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Whole quarter turns, either way and past a full turn, read the picture's
    // transposed copy.
    const float fixed_angles[] = {0, 13, 32, 64, 96, 128, 192, -13, 255.5f, 1000, -64, 320, -192};
    int cases = 0;
    for (int side : {1, 2, 3, 4, 5, 8, 17, 32, 64}) {
        for (int round = 0; round < 120; ++round, ++cases) {
            std::vector<uint8_t> pic(size_t(side) * side);
            const int density = pick(0, 3);
            for (uint8_t& v : pic) v = (pick(0, 3) < density) ? uint8_t(pick(1, 3)) : 0;
            pic[0] = uint8_t(round % 3 == 0 ? pick(1, 3) : 0);
            Anim a(1, {pic});
            for (int n = 0; n < 256; ++n) a.a->table[n] = uint8_t(n * 7 + 3);
            const float angle = round < int(std::size(fixed_angles))
                                    ? fixed_angles[round]
                                    : std::uniform_real_distribution<float>(-700, 700)(rng);
            const int dw = pick(1, 40), dh = pick(1, 30);
            const int px = pick(-2 * side - 4, 2 * dw + 4), py = pick(-2 * side - 4, 2 * dh + 4);
            Bitmap fast(dw, dh), plain(dw, dh);
            for (int i = 0; i < dw * dh; ++i) fast.b->pixels[i] = plain.b->pixels[i] = uint8_t(pick(0, 255));
            bl_Rotate(a.a, 1, angle, px, py, fast.b);
            blendtest::reference_rotate(a.a->layers[1]->picture, a.a->table, angle, px, py, plain.b);
            ASSERT_EQ(fast.bytes(), plain.bytes())
                << "side " << side << " angle " << angle << " at " << px << "," << py << " on " << dw << "x" << dh;
        }
    }
    EXPECT_GT(cases, 1000);
}

TEST(BlendRotate, OpaqueLayersPaintTheirBoxTransparentOnesOnlyTheirShape) {
    std::vector<uint8_t> pic(64, 0);
    pic[5 * 8 + 5] = 2;  // column 5, row 5
    {
        Anim a(1, {pic});
        Bitmap dst(8, 8, 9);
        bl_Rotate(a.a, 1, 0, -1, -1, dst.b);  // box at sample (0, 0): 3 x 3 pixels
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, y), (x == 2 && y == 2) ? 2 : 9) << x << "," << y;
    }
    pic[0] = 1;
    Anim a(1, {pic});
    Bitmap dst(8, 8, 9);
    bl_Rotate(a.a, 1, 0, -1, -1, dst.b);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int want = (x == 2 && y == 2) ? 2 : (x < 3 && y < 3) ? 0 : 9;
            EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
        }
}

// Where the single pixel of a 4 x 4 layer of 3s lands tells the layer's
// (px, py): output pixel ((px + 1) div 2, (py + 1) div 2).
std::pair<int, int> landing(const Bitmap& dst) {
    std::pair<int, int> at{-1, -1};
    int found = 0;
    for (int y = 0; y < dst.b->height; ++y)
        for (int x = 0; x < dst.b->width; ++x)
            if (dst.at(x, y) == 255) at = {x, y}, ++found;
    return found == 1 ? at : std::pair{-found, -found};
}

struct PositionCase {
    float position;
    int x, y;  // offsets passed to run_Blender
    int col, row;
};

TEST(BlendTimeLine, ClampsAndInterpolatesIncludingTheWayBackToKeyZero) {
    Anim a(3, {solid(4, 3)});
    BlendLayer* l = a.layer(1);
    const float xs[] = {0, 8, 20}, ys[] = {0, 2, 6};
    for (int k = 0; k < 3; ++k) l->x[k] = xs[k], l->y[k] = ys[k];
    bl_Steps(a.a);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const PositionCase cases[] = {
        {0, 0, 0, 0, 0},      {1, 0, 0, 4, 1},   {2, 0, 0, 10, 3},  {0.5f, 0, 0, 2, 1},
        {1.5f, 0, 0, 7, 2},   // x 14, y 4
        {2.5f, 0, 0, 5, 2},   // halfway from key 2 back to key 0: x 10, y 3
        {2.75f, 0, 0, 3, 1},  // x 5, y 1.5 truncated to 1
        {3, 0, 0, 0, 0},      // exactly K: key 0
        {7, 0, 0, 0, 0},      {-2, 0, 0, 0, 0},  {nan, 0, 0, 0, 0}, {0, 2, 1, 2, 1},
        {1, -2, 0, 2, 1},  // offsets are whole output pixels
    };
    for (const PositionCase& c : cases) {
        Bitmap dst(16, 8);
        EXPECT_EQ(run_Blender(a.a, c.x, c.y, c.position, dst.b), dst.b);
        EXPECT_EQ(landing(dst), (std::pair{c.col, c.row})) << "position " << c.position << " offset " << c.x << ","
                                                           << c.y;
    }
    // Negative fractional track values truncate toward zero, not down:
    // (-3.5, -1.5) becomes (-3, -1), then the offsets add 8 and 4 samples.
    Anim neg(1, {solid(4, 3)});
    neg.layer(1)->x[0] = -3.5f, neg.layer(1)->y[0] = -1.5f;
    bl_Steps(neg.a);
    Bitmap dst(16, 8);
    run_Blender(neg.a, 4, 2, 0, dst.b);
    EXPECT_EQ(landing(dst), (std::pair{3, 2}));  // rounding down would give (2, 1)
}

TEST(BlendTimeLine, TwoKeysHalfwayBackIsTheMeanOfKeyOneAndKeyZero) {
    Anim a(2, {solid(4, 3)});
    a.layer(1)->x[0] = 2, a.layer(1)->x[1] = 14;
    a.layer(1)->angle[0] = 0, a.layer(1)->angle[1] = 64;
    bl_Steps(a.a);
    EXPECT_FLOAT_EQ(a.layer(1)->xstep[1], -12);
    EXPECT_FLOAT_EQ(a.layer(1)->anglestep[1], -64);
    Bitmap dst(16, 8);
    run_Blender(a.a, 0, 0, 1.5f, dst.b);  // x = 8, angle 32: the eighth-turned box
    Bitmap want(16, 8);
    bl_Rotate(a.a, 1, 32, 8, 0, want.b);
    EXPECT_EQ(dst.bytes(), want.bytes());
}

TEST(BlendTimeLine, HugeTrackValuesAndOffsetsDrawNothingAndStayInBounds) {
    Anim a(2, {solid(8, 3)});
    a.layer(1)->x[0] = 3e38f, a.layer(1)->x[1] = -3e38f;  // steps overflow to infinity
    a.layer(1)->angle[1] = 1e30f;
    bl_Steps(a.a);
    for (float pos : {0.0f, 0.5f, 1.0f, 1.5f}) {
        Bitmap dst(8, 8, 5);
        run_Blender(a.a, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), pos, dst.b);
        EXPECT_EQ(dst.bytes(), std::vector<uint8_t>(64, 5)) << pos;
    }
    EXPECT_EQ(run_Blender(a.a, 0, 0, 0, nullptr), nullptr);
}

TEST(BlendAnimation, StepsRunToTheNextKeyAndFromTheLastBackToKeyZero) {
    Anim a(3, {solid(2, 1)});
    BlendLayer* l = a.layer(1);
    const float v[] = {1, 4, -2};
    for (int k = 0; k < 3; ++k) l->x[k] = v[k], l->y[k] = 10 * v[k], l->angle[k] = -v[k];
    bl_Steps(a.a);
    const float want[] = {3, -6, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(l->xstep[k], want[k]) << k;
        EXPECT_FLOAT_EQ(l->ystep[k], 10 * want[k]) << k;
        EXPECT_FLOAT_EQ(l->anglestep[k], -want[k]) << k;
    }
    EXPECT_FLOAT_EQ(l->x[3], 1);

    Anim one(1, {solid(2, 1)});
    one.layer(1)->x[0] = 5;
    bl_Steps(one.a);
    EXPECT_FLOAT_EQ(one.layer(1)->xstep[0], 0);
}

TEST(BlendAnimation, SortIsStableAndLaterSlotsDrawOnTop) {
    Anim a(1, {solid(4, 1), solid(4, 1), solid(4, 1), solid(4, 1), solid(4, 1)});
    const int orders[] = {5, 1, 5, 1, 0};
    for (int i = 0; i < 5; ++i) a.layer(i + 1)->order = orders[i], a.layer(i + 1)->x[0] = float(i);
    bl_Sort(a.a);
    const float want[] = {4, 1, 3, 0, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.layer(i + 1)->x[0], want[i]) << i;
    EXPECT_EQ(a.a->layers[0], nullptr);

    // Equal keys: the one later in the file covers the earlier.
    Anim b(1, {solid(4, 1), solid(4, 2)});
    b.layer(1)->order = b.layer(2)->order = 3;
    bl_Sort(b.a);
    bl_Steps(b.a);
    Bitmap dst(4, 4);
    run_Blender(b.a, 0, 0, 0, dst.b);
    EXPECT_EQ(decode(dst.at(0, 0)), (Samples{2, 2, 2, 2}));
}

}  // namespace
