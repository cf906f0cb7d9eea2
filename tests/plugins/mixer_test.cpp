#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fx_helpers.h"
#include "plugins/mixer.h"

using fxtest::FakeStream;
using fxtest::FakeValue;
using fxtest::Scene;

namespace {

// A Mixer over three stand-in pictures (i, t, b) and two stand-in values for
// the operation (o) and the intensity (k).
struct MixerRig {
    // Owns the plug-ins that the pointers below refer to, so they are valid only as long as the
    // rig.
    Scene scene;
    FakeStream* in;
    FakeStream* tex;
    FakeStream* bmp;
    FakeValue* op;
    FakeValue* k;
    PlugIn* mixer;

    explicit MixerRig(const char* mixer_line = "m: mixer(in=i,tex=t,bump=b,op=o,int=k);")
        : scene({"i = texture();", "t = texture();", "b = texture();", "o = constant();", "k = constant();",
                 mixer_line}) {
        // Done here because the tests using the rig are not built on a fixture that would reset
        // the shared log.
        fxtest::reset_fakes();
        in = new FakeStream(scene.line("i"));
        tex = new FakeStream(scene.line("t"));
        bmp = new FakeStream(scene.line("b"));
        op = new FakeValue(scene.line("o"), 2);
        k = new FakeValue(scene.line("k"), 0);
        mixer = scene.get("m");
        fxtest::requests().clear();
    }
    // Both numbers travel as floats, as script values do. The intensities used with it survive
    // exactly: they are small integers or 2^30, a power of two.
    GfxBitmap* run(int o, int kv, int w, int h) {
        op->value = float(o);
        k->value = float(kv);
        fxtest::requests().clear();
        return mixer->Plug(w, h);
    }
};

// The standard fixes the output of mt19937 for a given seed, so a failing picture comes back the
// same on every run.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// Readable row names: the operation's name, and the intensity where it counts.
std::string op_name(int op) {
    switch (op) {
        case 0: return "pass_in";
        case 1: return "pass_tex";
        case 2: return "copy";
        case 3: return "add";
        case 4: return "fade";
        case 5: return "overlay";
        case 6: return "multiply";
        case 7: return "clear";
        case 8: return "keyed_add";
        case 9: return "keyed_fade";
        case 10: return "vertical_blur";
        case 11: return "horizontal_blur";
        case 12: return "invert";
        case 13: return "bump";
        case 21: return "cross_blur";
    }
    // Numbers without a name still give a usable test name, such as op14; gtest accepts only
    // letters, digits and underscores there.
    return "op" + std::to_string(op);
}

// --- element-wise operations -------------------------------------------

struct PixelCase {
    int op;
    int k;
    std::vector<uint8_t> I, T, expect;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << op_name(c.op) << " k=" << c.k; }

class MixerPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(MixerPixels, GivesTheExpectedBytes) {
    const PixelCase& c = GetParam();
    MixerRig rig;
    const int w = int(c.I.size());
    rig.in->set(w, 1, c.I);
    rig.tex->set(w, 1, c.T.empty() ? std::vector<uint8_t>(size_t(w), 0) : c.T);
    GfxBitmap* out = rig.run(c.op, c.k, w, 1);
    // The same pointer, not just equal bytes: the result is written into in's own picture.
    ASSERT_EQ(out, rig.in->image);
    EXPECT_EQ(rig.in->pixels(), c.expect);
}

// Three rows traced. Add with k = -256: 10 + (255 * -256 >> 8) = -245, whose low 8 bits are 11.
// Fade with k = 100: 0 + (200 * 100 >> 8) = 78. Fade with k = 512: 20 + (-10 * 512 >> 8) = 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MixerPixels,
    ::testing::Values(
        PixelCase{2, 0, {1, 2, 3, 4}, {9, 8, 7, 0}, {9, 8, 7, 0}},
        // add: saturates at 255, no lower clamp (low 8 bits), k = 0 keeps I
        PixelCase{3, 256, {1, 0, 200, 10}, {255, 0, 100, 255}, {255, 0, 255, 255}},
        PixelCase{3, 0, {1, 77}, {255, 3}, {1, 77}}, PixelCase{3, 128, {10}, {20}, {20}},
        PixelCase{3, -256, {10, 0}, {255, 1}, {11, 255}},
        // 32-bit wrap: 4 * 2^30 is 0, 1 * 2^30 >> 8 saturates
        PixelCase{3, 1 << 30, {5, 5}, {4, 1}, {5, 255}},
        // cross-fade: k = 256 keeps I, k = 0 gives T, -255 >> 8 is -1
        PixelCase{4, 256, {10, 200}, {20, 3}, {10, 200}}, PixelCase{4, 0, {10, 200}, {20, 3}, {20, 3}},
        PixelCase{4, 128, {10}, {20}, {15}}, PixelCase{4, 1, {0}, {255}, {254}},
        PixelCase{4, 100, {200, 0}, {0, 0}, {78, 0}}, PixelCase{4, 512, {10}, {20}, {0}},
        PixelCase{4, -256, {10}, {20}, {30}},
        // overlay: 0 is transparent
        PixelCase{5, 0, {1, 2, 3}, {0, 9, 0}, {1, 9, 3}}, PixelCase{5, 0, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}},
        // multiply by 255 turns 255 into 254 and 1 into 0
        PixelCase{6, 0, {255, 1, 128, 0}, {255, 255, 128, 7}, {254, 0, 64, 0}},
        PixelCase{7, 0, {1, 2, 3}, {}, {0, 0, 0}},
        // keyed operations leave I where T = 0
        PixelCase{8, 256, {10, 10}, {0, 255}, {10, 255}}, PixelCase{8, -256, {10}, {255}, {11}},
        PixelCase{9, 0, {10, 50}, {0, 20}, {10, 20}}, PixelCase{9, 128, {10, 7}, {20, 0}, {15, 7}},
        PixelCase{9, 1, {0}, {255}, {254}}, PixelCase{12, 0, {0, 255, 100}, {}, {255, 0, 155}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        // A minus sign is not allowed in a test name, so it is spelled out; the 64-bit negation
        // holds for the lowest int too. The row index keeps names apart where operation and
        // intensity repeat, as in the two overlay rows.
        const int k = info.param.k;
        return op_name(info.param.op) + "_k" + (k < 0 ? "minus" : "") + std::to_string(k < 0 ? -int64_t(k) : k) +
               "_row" + std::to_string(info.index);
    });

// The same operations on longer runs (vectorised blocks plus a tail) against
// the formulas written out plainly, for intensities inside and outside 0-256.
int32_t wrap_mul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
uint8_t reference_pixel(int op, int32_t I, int32_t T, int32_t k) {
    // Clamped at the top only: a negative sum keeps its low 8 bits. The product wraps at 32 bits
    // before the shift, so a huge k can contribute nothing.
    auto add = [&] {
        const int32_t v = I + (wrap_mul(T, k) >> 8);
        return uint8_t(v > 255 ? 255 : v);
    };
    // No clamp at either end. With I = 2, T = 0 and k = 70000 the shifted product is 546, stored
    // as 34.
    auto fade = [&] { return uint8_t(T + (wrap_mul(I - T, k) >> 8)); };
    switch (op) {
        case 3: return add();
        case 4: return fade();
        case 5: return uint8_t(T != 0 ? T : I);
        case 6: return uint8_t((I * T) >> 8);
        case 8: return T != 0 ? add() : uint8_t(I);
        case 9: return T != 0 ? fade() : uint8_t(I);
        case 12: return uint8_t(255 - I);
    }
    return 0;
}

// Short rows may never reach a block-wise path, so this run is long enough for whole blocks and
// leaves 13 bytes over. A difference between the two paths would show as a mismatch at some index.
TEST(MixerPixels, LongRunsMatchThePlainFormulas) {
    std::mt19937 rng(5);
    const int w = 37, h = 9;  // 333 bytes: five blocks of 64 and a tail
    for (int op : {3, 4, 5, 6, 8, 9, 12}) {
        for (int32_t k : {0, 1, 128, 255, 256, 257, -1, -300, 70000, 1 << 30}) {
            MixerRig rig;
            // Kept as the untouched operand, since the run overwrites in's picture.
            auto I = random_bytes(rng, size_t(w * h));
            auto T = random_bytes(rng, size_t(w * h));
            for (size_t i = 0; i < T.size(); i += 3) T[i] = 0;  // keyed ops need zeros
            rig.in->set(w, h, I);
            rig.tex->set(w, h, T);
            rig.run(op, k, w, h);
            auto got = rig.in->pixels();
            for (size_t i = 0; i < I.size(); ++i)
                ASSERT_EQ(got[i], reference_pixel(op, I[i], T[i], k)) << "op " << op << " k " << k << " at " << i;
        }
    }
}

TEST(MixerPixels, InvertTwiceRestoresThePicture) {
    std::mt19937 rng(1);
    MixerRig rig;
    const auto I = random_bytes(rng, 300);
    rig.in->set(30, 10, I);
    rig.run(12, 0, 30, 10);
    // No byte can be its own inverse, because v = 255 - v has no whole solution; the picture must
    // differ after one pass.
    EXPECT_NE(rig.in->pixels(), I);
    rig.run(12, 0, 30, 10);  // a persistent input shows it inverted every other frame
    EXPECT_EQ(rig.in->pixels(), I);
}

// Both parameters name the line i, so source and target are the same bytes. Each pixel has to be
// read before it is written: 100 becomes 100 + 50, and 200 + 100 is cut to 255.
TEST(MixerPixels, TexAndInMayBeTheSamePicture) {
    MixerRig rig("m: mixer(in=i,tex=i,op=o,int=k);");
    rig.in->set(4, 1, {10, 100, 200, 0});
    rig.run(3, 128, 4, 1);  // I + I/2, saturating
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{15, 150, 255, 0}));
    rig.run(2, 0, 4, 1);  // copy onto itself
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{15, 150, 255, 0}));
}

// --- inputs and their order ----------------------------------------------

struct OrderCase {
    int op;
    // The full expected log, in order; an additional request fails the test just as a missing one
    // does.
    std::vector<std::string> requests;
    bool returns_tex;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << op_name(c.op); }

class MixerInputs : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MixerInputs, AreRequestedInOrderAndOnlyWhenListed) {
    const OrderCase& c = GetParam();
    MixerRig rig;
    rig.in->set(8, 8, std::vector<uint8_t>(64, 7));
    // All three pictures are ready even for operations that do not use them, so an unlisted label
    // is missing because it was not asked.
    rig.tex->set(8, 8, std::vector<uint8_t>(64, 9));
    rig.bmp->set(8, 8, std::vector<uint8_t>(64, 0));
    GfxBitmap* out = rig.run(c.op, 1, 8, 8);
    EXPECT_EQ(fxtest::requests(), c.requests);
    EXPECT_EQ(out, c.returns_tex ? rig.tex->image : rig.in->image);
}

// The operation comes first in every row because it decides what else is needed. Tex precedes in,
// and the intensity, where it is read, comes last.
INSTANTIATE_TEST_SUITE_P(Table, MixerInputs,
                         ::testing::Values(OrderCase{0, {"o", "i"}, false}, OrderCase{1, {"o", "t"}, true},
                                           OrderCase{2, {"o", "t", "i"}, false},
                                           OrderCase{3, {"o", "t", "i", "k"}, false},
                                           OrderCase{4, {"o", "t", "i", "k"}, false},
                                           OrderCase{5, {"o", "t", "i"}, false}, OrderCase{6, {"o", "t", "i"}, false},
                                           OrderCase{7, {"o", "i"}, false}, OrderCase{8, {"o", "t", "i", "k"}, false},
                                           OrderCase{9, {"o", "t", "i", "k"}, false},
                                           OrderCase{10, {"o", "i", "k"}, false},
                                           OrderCase{11, {"o", "i", "k"}, false}, OrderCase{12, {"o", "i"}, false},
                                           OrderCase{13, {"o", "t", "i", "b", "k"}, false},
                                           OrderCase{21, {"o", "i", "k"}, false}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return op_name(info.param.op); });

TEST(MixerInputs, PassThroughLeavesPicturesUntouched) {
    MixerRig rig;
    rig.in->set(2, 1, {1, 2});
    rig.tex->set(2, 1, {3, 4});
    rig.run(0, 0, 2, 1);
    rig.run(1, 0, 2, 1);
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(rig.tex->pixels(), (std::vector<uint8_t>{3, 4}));
}

// The private canvas is all zeros, so a mixer given nothing but in blanks that picture.
TEST(MixerInputs, DefaultsCopyAPrivateBlankCanvasOverIn) {
    MixerRig rig("m: mixer(in=i);");  // op 2, tex a private Layer
    rig.in->set(3, 2, {1, 2, 3, 4, 5, 6});
    GfxBitmap* out = rig.mixer->Plug(3, 2);
    EXPECT_EQ(out, rig.in->image);
    EXPECT_EQ(rig.in->pixels(), std::vector<uint8_t>(6, 0));
}

// The canvas is kept between requests: adding tex at full intensity gives 100 and 1 after the
// first frame, then 200 and 2 after the second.
TEST(MixerInputs, WithoutInItDrawsIntoItsOwnCanvasFrameAfterFrame) {
    MixerRig rig("m: mixer(tex=t,op=3,int=256);");
    rig.tex->set(2, 1, {100, 1});
    rig.mixer->Plug(2, 1);
    GfxBitmap* out = rig.mixer->Plug(2, 1);
    EXPECT_EQ(std::vector<uint8_t>(out->pixels, out->pixels + 2), (std::vector<uint8_t>{200, 2}));
}

// Pictures that are not the requested size are read only inside their bytes.
TEST(MixerInputs, ShortTexReadsAsZeroPastItsEnd) {
    struct Case {
        int op, k;
        std::vector<uint8_t> T, expect;
    };
    // Half of each row has no tex byte. Multiply gives 10 * 255 >> 8 = 9 and 10 * 200 >> 8 = 7,
    // then zeros. Fade at 128 halves 100 and 200 towards 0, while the keyed fade takes the missing
    // bytes as transparent and keeps them.
    for (const Case& c : {Case{2, 0, {5, 6}, {5, 6, 0, 0}}, Case{6, 0, {255, 200}, {9, 7, 0, 0}},
                          Case{4, 128, {4, 6}, {7, 8, 50, 100}}, Case{9, 128, {4, 6}, {7, 8, 100, 200}}}) {
        MixerRig rig;
        rig.in->set(4, 1, {10, 10, 100, 200});
        rig.tex->set(2, 1, c.T);
        rig.run(c.op, c.k, 4, 1);
        EXPECT_EQ(rig.in->pixels(), c.expect) << "op " << c.op;
    }
}

TEST(MixerInputErrors, AnInputWithoutAPictureNamesIt) {
    MixerRig rig;
    rig.tex->none = true;
    KESTRIN_EXPECT_ENGINE_ERROR(rig.run(2, 0, 4, 4), "mixer 'm': tex='t' gives no picture");
    // Tex gets its picture back so that in is the sole input left to fail; operation 0 asks for no
    // other picture.
    rig.tex->none = false;
    rig.in->none = true;
    KESTRIN_EXPECT_ENGINE_ERROR(rig.run(0, 0, 4, 4), "mixer 'm': in='i' gives no picture");
}

TEST(MixerInputErrors, UnknownOperationsFailAtTheFirstRequest) {
    // Numbers from the gap between 13 and 21, and from below and above the known range. The
    // operation is a value read at each request, so building the mixer cannot reject it.
    for (int o : {14, 15, 17, 20, -1, 22, 1000}) {
        MixerRig rig;  // built without complaint
        KESTRIN_EXPECT_ENGINE_ERROR(rig.run(o, 0, 4, 4), "unknown operation request") << o;
    }
}

// --- smoothings against a plain reference ---------------------------------

// A picture of n bytes whose reads past the end give 0 and whose writes past
// the end are dropped.
struct Pic {
    std::vector<uint8_t> p;
    // Indexes before the start read 0 as well, which lets the loops below form any neighbour
    // without a check.
    int at(long i) const { return i >= 0 && i < long(p.size()) ? p[size_t(i)] : 0; }
    void put(long i, int v) {
        if (i >= 0 && i < long(p.size())) p[size_t(i)] = uint8_t(v);
    }
};

// The order of the loops is part of the result, since later taps read pixels already smoothed.
// Each q finishes all its passes before the next begins, and covers three columns, so neighbouring
// stretches overlap. At q = w - 1 the last two columns spill into the start of the following row.
// Fewer than 5 rows leave the picture as it is.
void ref_vertical(Pic& P, int w, int h, int k) {
    for (int q = 0; q < w; ++q)
        for (int pass = 0; pass < k; ++pass)
            for (int y = 2; y <= h - 3; ++y)
                for (int x = q; x <= q + 2; ++x) {
                    const long i = long(y) * w + x;
                    P.put(i, (P.at(i - w) + P.at(i + w) + P.at(i + 2 * w) + P.at(i - 2 * w)) >> 2);
                }
}

// Each row finishes its passes before the next starts. The window ends at column w - 1, whose
// right-hand taps are the first two bytes of the next row, still unsmoothed. Rows narrower than 5
// are left alone.
void ref_horizontal(Pic& P, int w, int h, int k) {
    for (int y = 0; y < h; ++y)
        for (int pass = 0; pass < k; ++pass)
            for (int j = 2; j <= w - 3; ++j)
                for (int x = j; x <= j + 2; ++x) {
                    const long i = long(y) * w + x;
                    P.put(i, (P.at(i + 1) + P.at(i - 1) + P.at(i + 2) + P.at(i - 2)) >> 2);
                }
}

// Here the row above is already finished while the one below is mostly untouched. At j = w - 2 the
// window reaches column w, the first pixel of the next row, so that pixel changes before its own
// row is handled. It takes at least 3 columns and 3 rows to do anything.
void ref_cross(Pic& P, int w, int h, int k) {
    for (int y = 1; y <= h - 2; ++y)
        for (int pass = 0; pass < k; ++pass)
            for (int j = 1; j <= w - 2; ++j)
                for (int x = j; x <= j + 2; ++x) {
                    const long i = long(y) * w + x;
                    P.put(i, (P.at(i - 1) + P.at(i + 1) + P.at(i + w) + P.at(i - w)) >> 2);
                }
}

using BlurFn = void (*)(uint8_t*, mix::Size, int, int, int32_t);
using RefFn = void (*)(Pic&, int, int, int);
// Pairs a routine with its reference. The routine also takes the byte count of the picture, which
// need not equal w * h.
struct Blur {
    const char* name;
    BlurFn fn;
    RefFn ref;
};
const Blur kBlurs[] = {{"vertical", mix::vertical_blur, ref_vertical},
                       {"horizontal", mix::horizontal_blur, ref_horizontal},
                       {"cross", mix::cross_blur, ref_cross}};

TEST(MixerSmoothing, MatchesTheInPlaceOrderOnSmallPictures) {
    std::mt19937 rng(7);
    for (const Blur& b : kBlurs)
        // 37: whole blocks of columns and a remainder; 300: rows longer than
        // the stretch whose terms the cross smoothing works out at once.
        for (int w : {1, 2, 3, 4, 5, 6, 7, 11, 37, 300})
            for (int h : {1, 2, 3, 4, 5, 6, 9})
                for (int extra : {0, -3, 5})  // exact, short and long pictures
                    for (int k : {-1, 0, 1, 2, 3}) {
                        // A short picture makes taps and writes fall off the end; a long one
                        // supplies real bytes where an exact one reads 0. The smallest sizes minus
                        // 3 leave nothing to test and are skipped.
                        const long n = long(w) * h + extra;
                        if (n <= 0) continue;
                        Pic ref{random_bytes(rng, size_t(n))};
                        std::vector<uint8_t> got = ref.p;
                        b.ref(ref, w, h, k);
                        b.fn(got.data(), mix::Size(n), w, h, k);
                        // The whole buffer is compared, including bytes beyond w * h, so a stray
                        // write there is caught. For k of -1 and 0 the reference makes no pass and
                        // the picture must stay unchanged.
                        ASSERT_EQ(got, ref.p) << b.name << " w=" << w << " h=" << h << " n=" << n << " k=" << k;
                    }
}

TEST(MixerSmoothing, LastRowsReadZeroPastThePicture) {
    // A 5 x 5 picture of 255 with k = 1: the taps past the end read 0, so the
    // pixels whose taps reach past the end come out darker than 255.
    for (const Blur& b : kBlurs) {
        // In the vertical case the spill at q = 4 writes pixel 15, whose tap two rows down is
        // index 25, past the end: (255 * 3 + 0) >> 2 = 191.
        std::vector<uint8_t> got(25, 255);
        b.fn(got.data(), 25, 5, 5, 1);
        Pic ref{std::vector<uint8_t>(25, 255)};
        b.ref(ref, 5, 5, 1);
        EXPECT_EQ(got, ref.p) << b.name;
        // Guards against a match in which neither side did anything.
        EXPECT_NE(got, std::vector<uint8_t>(25, 255)) << b.name;
    }
}

TEST(MixerSmoothing, HugePassCountsStopOnceNothingChanges) {
    std::mt19937 rng(3);
    for (const Blur& b : kBlurs) {
        Pic ref{random_bytes(rng, 12 * 10)};
        std::vector<uint8_t> got = ref.p;
        Pic more = ref;
        b.ref(ref, 12, 10, 3000);
        b.ref(more, 12, 10, 3001);
        // Equal results after 3000 and 3001 passes are taken as a settled picture, which can then
        // stand in for the outcome of 2000000000 passes. Running that many would not finish in
        // reasonable time, so the routine has to stop early.
        ASSERT_EQ(more.p, ref.p) << b.name << ": the reference has not settled";
        b.fn(got.data(), mix::Size(got.size()), 12, 10, 2000000000);
        EXPECT_EQ(got, ref.p) << b.name;
    }
}

TEST(MixerSmoothing, ThePlugInRunsIntPasses) {
    std::mt19937 rng(9);
    for (int op : {10, 11, 21}) {
        MixerRig rig;
        Pic ref{random_bytes(rng, 16 * 12)};
        rig.in->set(16, 12, ref.p);
        // The intensity serves as the pass count for these operations, here 2, not as a weight.
        rig.run(op, 2, 16, 12);
        (op == 10 ? ref_vertical : op == 11 ? ref_horizontal : ref_cross)(ref, 16, 12, 2);
        EXPECT_EQ(rig.in->pixels(), ref.p) << op;
    }
}

// --- bump map ----------------------------------------------------------------

// I, T and B may be one picture; the order of reads and writes is the plain
// one, and the look-up offsets are exact.
void ref_bump(Pic& I, const Pic& T, const Pic& B, int w, int h, int k) {
    // Row 0 and column 0 are left out because the slope needs a left and an upper neighbour; they
    // are filled by copying afterwards.
    for (int y = 1; y <= h - 1; ++y) {
        for (int x = 1; x <= w - 1; ++x) {
            const long i = long(y) * w + x;
            const int32_t z = B.at(i);
            // The height difference to the left neighbour, times k, shifts the look-up sideways;
            // the one to the upper neighbour shifts it up or down. 64 bits keep a huge k from
            // wrapping to a position inside the picture.
            const int64_t u = x + int64_t(B.at(i - 1) - z) * k;
            const int64_t v = y + int64_t(B.at(i - w) - z) * k;
            const int L = (u >= 0 && u < w && v >= 0 && v < h) ? T.at(long(v) * w + u) : 0;
            // Written at once, so when T or B is the same picture, later pixels look up values
            // that are already lit.
            I.put(i, (I.at(i) * L) >> 8);
        }
        // Copied as soon as the row is done, before the next row, which may look this pixel up
        // when the pictures are shared.
        I.put(long(y) * w, I.at(long(y) * w + 1));
    }
    // Has to come last, as it copies the finished row 1. With a single row there is none, the
    // reads give 0 and the row turns black.
    for (int x = 0; x < w; ++x) I.put(x, I.at(w + x));
}

TEST(MixerBump, MatchesThePlainOrderIncludingSharedPictures) {
    std::mt19937 rng(11);
    enum Share { kNone, kTexIsIn, kBumpIsIn, kAllOne };
    for (Share share : {kNone, kTexIsIn, kBumpIsIn, kAllOne})
        for (int w : {1, 2, 3, 5, 8, 21})  // 21: runs of 8 pixels and a remainder
            for (int h : {1, 2, 3, 6})
                for (int k : {0, 1, -1, 2, 3, 64, -64, 65, 100000}) {
                    const size_t n = size_t(w) * size_t(h);
                    Pic I{random_bytes(rng, n)}, T{random_bytes(rng, n)}, B{random_bytes(rng, n)};
                    // Full-range heights would throw nearly all look-ups off the picture;
                    // differences of at most 3 leave many inside for small k.
                    for (auto& z : B.p) z = uint8_t(z & 3);  // gentle slopes stay inside
                    std::vector<uint8_t> gi = I.p, gt = T.p, gb = B.p;
                    // A shared picture is passed as the very buffer being written, not as a copy,
                    // so the routine has to cope with its own output as input.
                    const uint8_t* tp = (share == kTexIsIn || share == kAllOne) ? gi.data() : gt.data();
                    const uint8_t* bp = (share == kBumpIsIn || share == kAllOne) ? gi.data() : gb.data();
                    mix::bump(gi.data(), mix::Size(n), tp, mix::Size(n), bp, mix::Size(n), w, h, k);
                    // The reference works on I itself wherever a picture is shared.
                    if (share == kNone) ref_bump(I, T, B, w, h, k);
                    if (share == kTexIsIn) ref_bump(I, I, B, w, h, k);
                    if (share == kBumpIsIn) ref_bump(I, T, I, w, h, k);
                    if (share == kAllOne) ref_bump(I, I, I, w, h, k);
                    ASSERT_EQ(gi, I.p) << "share " << share << " w=" << w << " h=" << h << " k=" << k;
                }
}

TEST(MixerBump, FlatLightGivesAScaledPictureWithCopiedEdges) {
    MixerRig rig;
    rig.in->set(3, 3, {1, 2, 3, 4, 100, 255, 7, 8, 9});
    rig.tex->set(3, 3, std::vector<uint8_t>(9, 255));
    rig.bmp->set(3, 3, std::vector<uint8_t>(9, 40));
    // Equal heights give no shift, so each pixel meets the light straight above it: 100 * 255 >> 8
    // = 99.
    rig.run(13, 0, 3, 3);
    // (I * 255) >> 8 for x, y >= 1; column 0 then row 0 copy their neighbours.
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{99, 99, 254, 99, 99, 254, 7, 7, 8}));
}

TEST(MixerBump, ASlopeThatLeavesThePictureGivesBlack) {
    MixerRig rig;
    rig.in->set(3, 2, {0, 0, 0, 200, 200, 200});
    rig.tex->set(3, 2, std::vector<uint8_t>(6, 255));
    rig.bmp->set(3, 2, {0, 0, 0, 0, 50, 0});  // at (1,1): u = 1 - 50k, v = 1 - 50k
    rig.run(13, 1, 3, 2);
    // (1,1) looks outside: 0; (2,1): u = 2 + 50, outside: 0.
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
    // The first run blackened in, so it is filled again. With k = 0 the same slope shifts nothing
    // and 200 * 255 >> 8 = 199 appears everywhere.
    rig.in->set(3, 2, {0, 0, 0, 200, 200, 200});
    rig.run(13, 0, 3, 2);
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{199, 199, 199, 199, 199, 199}));
}

TEST(MixerBump, AHugeIntensitySendsEverySlopedPixelOffTheLight) {
    MixerRig rig;
    rig.in->set(3, 3, std::vector<uint8_t>(9, 200));
    rig.tex->set(3, 3, std::vector<uint8_t>(9, 255));
    // Slopes of -2, +2 and +1 times int=3e9 (truncated to 2^31 - 1): none may
    // wrap back onto the picture; only the flat pixel at (2,2) stays lit.
    rig.bmp->set(3, 3, {0, 0, 0, 0, 2, 0, 1, 0, 0});
    // Set directly because run() takes its intensity as an int, which cannot hold 3e9. In 32 bits,
    // 2 * (2^31 - 1) would wrap to -2 and move pixel (2,1) to (0,1), inside the picture, where it
    // would wrongly be lit.
    rig.op->value = 13;
    rig.k->value = 3e9f;
    rig.mixer->Plug(3, 3);
    EXPECT_EQ(rig.in->pixels(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 199}));
}

TEST(MixerBump, ShortLightAndHeightMapsReadOnlyTheirOwnBytes) {
    std::mt19937 rng(13);
    // Both maps are measured against a 16-byte picture. A missing light byte gives black and a
    // missing height counts as 0; with a length of 0 there is nothing to read at all.
    for (int tn : {0, 5, 11}) {
        for (int bn : {0, 7, 16}) {
            const int w = 4, h = 4;
            Pic I{random_bytes(rng, 16)}, T{random_bytes(rng, size_t(tn))}, B{random_bytes(rng, size_t(bn))};
            for (auto& z : B.p) z = uint8_t(z & 1);
            std::vector<uint8_t> gi = I.p;
            mix::bump(gi.data(), 16, T.p.data(), tn, B.p.data(), bn, w, h, 1);
            ref_bump(I, T, B, w, h, 1);
            ASSERT_EQ(gi, I.p) << tn << " " << bn;
        }
    }
}

}  // namespace
