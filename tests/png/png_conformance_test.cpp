// The PNG conformance suite: every valid file decodes to libpng's samples,
// every corrupt file gives the result its fault calls for.
#include <fstream>
#include <iterator>
#include <map>

#include "png/png_internal.h"
#include "tests/png/png_test_util.h"
#include "tests/support/testdata.h"

using namespace pngtest;

namespace {

const std::filesystem::path kSuite = std::filesystem::path(KESTRIN_TESTDATA) / "pngsuite";

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Without the suite, one case that reports itself skipped.
std::vector<std::string> valid_files() {
    if (!testdata::present()) return {"missing.png"};
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(kSuite)) {
        std::string n = e.path().filename().string();
        if (e.path().extension() == ".png" && n[0] != 'x') names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Conformance : public TempDirTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Conformance, SamplesEqualLibpng) {
    KESTRIN_NEEDS_TESTDATA();
    Bytes file = read_file(kSuite / GetParam());
    ASSERT_FALSE(file.empty());
    Bytes want;
    uint32_t w = 0, h = 0;
    int channels = 0, depth = 0;
    ASSERT_TRUE(libpng_decode(file, want, w, h, channels, depth));
    Decoded got;
    decode(file, got);
    ASSERT_EQ(got.result, kPngOk);
    EXPECT_EQ(got.rec.width, w);
    EXPECT_EQ(got.rec.height, h);
    EXPECT_EQ(got.rec.channels, channels);
    EXPECT_EQ(got.rec.bit_depth, depth);
    EXPECT_TRUE(got.image() == want) << "samples differ from libpng";
    EXPECT_EQ(pngdec::thread_decoder().warning_count[-kPngWarnAdler], 0)
        << "Adler-32 of a sound stream reported wrong";
}

INSTANTIATE_TEST_SUITE_P(PngSuite, Conformance, ::testing::ValuesIn(valid_files()),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 4); });

struct CorruptCase {
    const char* file;
    int result;
    int warning;  // the warning the decode raises, 0 for none expected
};

class Corrupt : public TempDirTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(Corrupt, GivesItsResult) {
    KESTRIN_NEEDS_TESTDATA();
    Bytes file = read_file(kSuite / GetParam().file);
    ASSERT_FALSE(file.empty());
    Decoded got;
    decode(file, got);
    EXPECT_EQ(got.result, GetParam().result);
    if (GetParam().warning) {
        EXPECT_GT(pngdec::thread_decoder().warning_count[-GetParam().warning], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PngSuite, Corrupt,
    ::testing::Values(
        // Broken signatures: at neither offset 0 nor 128.
        CorruptCase{"xs1n0g01.png", kPngBadFormat, 0}, CorruptCase{"xs2n0g01.png", kPngBadFormat, 0},
        CorruptCase{"xs4n0g01.png", kPngBadFormat, 0}, CorruptCase{"xs7n0g01.png", kPngBadFormat, 0},
        CorruptCase{"xcrn0g04.png", kPngBadFormat, 0}, CorruptCase{"xlfn0g04.png", kPngBadFormat, 0},
        // Stored CRCs are read past.
        CorruptCase{"xhdn0g08.png", kPngOk, 0}, CorruptCase{"xcsn0g01.png", kPngOk, 0},
        // Colour types 1 and 9 are taken by their bits: a palette image
        // without PLTE, decoded as greyscale.
        CorruptCase{"xc1n0g08.png", kPngOk, kPngWarnNoPalette}, CorruptCase{"xc9n2c08.png", kPngOk, kPngWarnNoPalette},
        // Bit depths 0, 3 and 99.
        CorruptCase{"xd0n2c08.png", kPngBadFormat, 0}, CorruptCase{"xd3n2c08.png", kPngBadFormat, 0},
        CorruptCase{"xd9n2c08.png", kPngBadFormat, 0},
        // IEND before any IDAT.
        CorruptCase{"xdtn0g01.png", kPngNoImageData, 0}),
    [](const auto& info) { return std::string(info.param.file).substr(0, 8); });

// Inputs that once crashed the decoder, kept in the shared regressions
// folder: each gives its result. Every PNG there must have a row here.
TEST_F(TempDirTest, RegressionInputsGiveTheirResult) {
    KESTRIN_NEEDS_TESTDATA();
    const std::filesystem::path dir = std::filesystem::path(KESTRIN_TESTDATA) / "regressions";
    const std::map<std::string, int> results = {
        // 32 x 32, depth 4, colour type 0x72: its bits name RGB, which needs 8 or 16 bits.
        {"png-rgb-depth4-filter-overrun.png", kPngBadFormat},
    };
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        auto row = results.find(name);
        ASSERT_NE(row, results.end()) << "no expected result for this regression input";
        Decoded got;
        decode(read_file(e.path()), got);
        EXPECT_EQ(got.result, row->second);
    }
}

// Files with bad CRCs still decode to the samples their data holds.
TEST_F(TempDirTest, BadCrcFilesDecodeLikeLibpngIgnoringCrcs) {
    KESTRIN_NEEDS_TESTDATA();
    for (const char* name : {"xhdn0g08.png", "xcsn0g01.png"}) {
        Bytes file = read_file(kSuite / name);
        Bytes want;
        uint32_t w, h;
        int c, d;
        ASSERT_TRUE(libpng_decode(file, want, w, h, c, d)) << name;
        Decoded got;
        decode(file, got);
        ASSERT_EQ(got.result, kPngOk) << name;
        EXPECT_TRUE(got.image() == want) << name;
    }
}

}  // namespace
