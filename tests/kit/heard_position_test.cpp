// The position history a renderer keeps and the heard frame an output works
// out from what it still holds queued.
#include <gtest/gtest.h>

#include <string>

#include "kit/heard_position.h"

namespace {

using kit::music::heard_frame;
using kit::music::OutputQueue;
using kit::music::PlayStatus;
using kit::music::PositionHistory;

std::string text(const PlayStatus& s) {
    return std::to_string(s.position) + "/" + std::to_string(s.pattern) + "/" + std::to_string(s.row);
}

TEST(PositionHistory, TellsTheNewestMarkAtOrBeforeAFrame) {
    const PlayStatus a{0, 2, 0, 0}, b{0, 2, 1, 0}, c{1, 5, 0, 0};
    PositionHistory h;
    EXPECT_EQ(text(h.at(0)), "0/0/0");  // nothing rendered yet
    h.mark(10, a);
    h.mark(100, b);
    h.mark(180, b);  // the same place again: the mark at 100 stands
    h.mark(250, c);
    h.mark(300, a);  // back to an earlier place (a loop) is a new mark
    struct Case {
        uint64_t frame;
        PlayStatus want;
    };
    const Case cases[] = {
        {0, a},  // before the oldest mark: the oldest
        {10, a}, {99, a}, {100, b}, {180, b}, {249, b}, {250, c}, {299, c}, {300, a}, {1000000, a},
    };
    for (const Case& k : cases) EXPECT_EQ(text(h.at(k.frame)), text(k.want)) << "frame " << k.frame;
}

TEST(PositionHistory, KeepsTheNewestMarksAndStartsAgainAfterAJump) {
    PositionHistory h;
    const int marks = PositionHistory::kMarks + 10;
    for (int i = 0; i < marks; ++i) h.mark(uint64_t(i) * 100, PlayStatus{unsigned(i), 0, 0, 0});
    // The ten oldest are gone: frames before the oldest kept get its place.
    EXPECT_EQ(h.at(0).position, 10u);
    EXPECT_EQ(h.at(1050).position, 10u);
    EXPECT_EQ(h.at(1100).position, 11u);
    EXPECT_EQ(h.at(uint64_t(marks) * 100).position, unsigned(marks - 1));

    h.restart(50000, PlayStatus{3, 1, 7, 0});
    EXPECT_EQ(text(h.at(0)), "3/1/7");
    EXPECT_EQ(text(h.at(60000)), "3/1/7");
    h.mark(50100, PlayStatus{3, 1, 8, 0});
    EXPECT_EQ(text(h.at(50099)), "3/1/7");
    EXPECT_EQ(text(h.at(50100)), "3/1/8");
}

TEST(HeardFrame, IsWhatWasRenderedLessWhatIsStillQueued) {
    struct Case {
        const char* what;
        OutputQueue q;
        uint64_t want;
    };
    const Case cases[] = {
        {"nothing queued: all of it heard", {1000, 0, 0, 0}, 1000},
        {"two buffers queued", {5000, 1024, 0, 512}, 3976},
        {"the clock has run since", {5000, 1024, 300, 512}, 4276},
        {"a late clock counts one buffer at most", {5000, 1024, 9999, 512}, 4488},
        {"less rendered than queued: the start", {500, 1024, 100, 512}, 0},
        {"exactly the queue: the start", {1024, 1024, 0, 512}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(heard_frame(c.q), c.want) << c.what;
}

}  // namespace
