// Plays modules with the project's player and with libxmp (FastTracker 2
// mode) and holds the first to the second: the same rows at the same
// output samples, and the same sound.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/kit/xm/sound_compare.h"
#include "tests/kit/xm/test_modules.h"
#include "tests/kit/xm/xmp_reference.h"
#include "tests/support/testdata.h"

namespace {

using namespace xmtest;

// The shortest tick there is: 2.5 s / 255 beats per minute.
constexpr long long kOneTick = kRate * 5 / (2 * 255);

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    double min_matched;  // share of loud windows within 3 dB
    double min_correlation;
    bool outside = false;  // one of the outside test data's modules
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const TestModule& m : test_modules()) {
        out.push_back({m.name, gen::write_xm(m.song), 1.0, 0.9});
    }
    const std::string modules = std::string(KESTRIN_TESTDATA) + "/modules/";
    for (const char* file : {"ballz-finalman-quickie.xm", "dd2-bgm1.xm", "vor-mph.xm"})
        out.push_back({file, read_file(modules + file), 1.0, 0.99, true});
    out.push_back({"nivale.xm", read_file(std::string(KESTRIN_SOURCE) + "/production/nivale.xm"), 1.0, 0.99});
    return out;
}

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AgainstLibxmp : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstLibxmp, SameRowsAtTheSameSamplesAndTheSameSound) {
    const Case& c = GetParam();
    if (c.outside) {
        KESTRIN_NEEDS_TESTDATA();
    }
    ASSERT_FALSE(c.bytes.empty()) << c.name << " is missing";
    const int pass_ms = libxmp_pass_ms(c.bytes);
    ASSERT_GT(pass_ms, 0);
    // One full pass and well into the next.
    const size_t frames = size_t(pass_ms + 10000) * kRate / 1000;
    std::string error;
    const Render ref = render_libxmp(c.bytes, frames, error);
    const Render own = render_own(c.bytes, frames, error);
    ASSERT_EQ(error, "");

    ASSERT_NEAR(double(own.timeline.size()), double(ref.timeline.size()), 1.0);
    const size_t rows = std::min(own.timeline.size(), ref.timeline.size());
    for (size_t i = 0; i < rows; ++i) {
        const RowStart& r = ref.timeline[i];
        const RowStart& o = own.timeline[i];
        ASSERT_EQ(o.order, r.order) << "row change " << i << " at sample " << r.sample;
        ASSERT_EQ(o.row, r.row) << "row change " << i << " at sample " << r.sample;
        ASSERT_LT(std::llabs((long long)o.sample - (long long)r.sample), kOneTick)
            << "order " << r.order << " row " << r.row;
    }

    const SoundMatch m = compare_sound(ref.pcm, own.pcm, kRate);
    ASSERT_GT(m.loud_windows, 0);
    const double matched = double(m.matched_windows) / m.loud_windows;
    std::printf("%s: %d of %d loud windows within 3 dB (worst %.2f dB), correlation %.4f\n", c.name.c_str(),
                m.matched_windows, m.loud_windows, m.worst_db, m.correlation);
    EXPECT_GE(matched, c.min_matched) << "worst window " << m.worst_db << " dB";
    EXPECT_GT(m.correlation, c.min_correlation);
}

INSTANTIATE_TEST_SUITE_P(Modules, AgainstLibxmp, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

}  // namespace
