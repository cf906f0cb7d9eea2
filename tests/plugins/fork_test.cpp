#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx_helpers.h"

using fxtest::FakeStream;
using fxtest::FakeValue;
using fxtest::Scene;

namespace {

// One frame: the key pressed (0: none), then the stand-in the Fork asked.
struct Frame {
    int key;
    const char* shown;
};

class ForkTest : public ::testing::Test {
protected:
    // The request log is one static vector shared by the whole program, so entries left by an
    // earlier test would otherwise show up in this one.
    void SetUp() override { fxtest::reset_fakes(); }
    void TearDown() override { fxtest::reset_fakes(); }

    // A section with three alternatives s1..s3 (labels a, b, c), a plain input
    // i and a time value tm; `fork` is the Fork's line, labelled f.
    std::unique_ptr<Scene> make(const char* fork) {
        // The Fork's line goes last because Scene makes its last line the head, from which labels
        // are looked up.
        auto scene = std::make_unique<Scene>(std::initializer_list<const char*>{
            "a = texture();", "b = texture();", "c = texture();", "i = texture();", "tm = constant();", fork});
        for (const char* l : {"a", "b", "c", "i"}) new FakeStream(scene->line(l));
        // Borrowed from the scene: the pointer is good only while the returned Scene lives.
        time = new FakeValue(scene->line("tm"), 0);
        return scene;
    }
    // Runs the frames and checks that exactly the chosen stream was asked.
    static void play(PlugIn* p, const std::vector<Frame>& frames) {
        int n = 0;
        for (const Frame& f : frames) {
            fxtest::press(*p->show, f.key);
            // Cleared right before the request, so the log holds this frame's labels alone and a
            // second stream asked by mistake makes the comparison fail.
            fxtest::requests().clear();
            p->Plug(4, 4);
            EXPECT_EQ(fxtest::requests(), std::vector<std::string>{f.shown}) << "frame " << n << " key " << f.key;
            ++n;
        }
    }
    FakeValue* time = nullptr;
};

// The index runs 0, 1, 2, wraps to 0, wraps back to 2, then 1; the last frame has no key and keeps
// 1.
TEST_F(ForkTest, Type0StepsWithIncAndDecAndWraps) {
    auto s = make("f: fork(num=3,type=0,on='o,inc='+,dec='-,s1=a,s2=b,s3=c,in=i);");
    play(s->get("f"), {{0, "a"}, {'+', "b"}, {'+', "c"}, {'+', "a"}, {'-', "c"}, {'-', "b"}, {0, "b"}});
}

// One key bound to both directions steps forward and back in the same frame, so the index ends
// where it began.
TEST_F(ForkTest, Type0WithOneKeyForBothDoesNothing) {
    auto s = make("f: fork(num=3,type=0,on='o,inc='x,dec='x,s1=a,s2=b,s3=c,in=i);");
    play(s->get("f"), {{'x', "a"}, {'x', "a"}});
}

// The last key, r, is bound to no alternative and leaves the choice at a.
TEST_F(ForkTest, Type1JumpsToTheAlternativeOfTheKey) {
    auto s = make("f: fork(num=3,type=1,on='o,k1='q,k2='w,k3='e,s1=a,s2=b,s3=c,in=i);");
    play(s->get("f"), {{'w', "b"}, {'e', "c"}, {'q', "a"}, {'r', "a"}});
}

TEST_F(ForkTest, Type2CyclesWithOneKey) {
    auto s = make("f: fork(num=2,type=2,on='o,key='n,s1=a,s2=b,in=i);");
    play(s->get("f"), {{'n', "b"}, {'n', "a"}, {'n', "b"}, {0, "b"}});
}

// Space is pressed while in is shown and the index is 2, so it has to undo both; the keyless frame
// after it shows that the reset lasts.
TEST_F(ForkTest, OnTogglesThePlainInputAndSpaceResets) {
    auto s = make("f: fork(num=3,type=0,on='o,inc='+,dec='-,s1=a,s2=b,s3=c,in=i);");
    play(s->get("f"), {{'+', "b"},
                       {'o', "i"},
                       {'+', "i"},  // the choice still moves while in is shown
                       {'o', "c"},
                       {'o', "i"},
                       {32, "a"},  // space: alternatives again, index 0
                       {0, "a"}});
}

TEST_F(ForkTest, Type3FollowsItsTimetableAndIgnoresSpace) {
    auto s = make("f: fork(num=3,type=3,t1=0,t2=5,t3=10,time=tm,s1=a,s2=b,s3=c,in=i);");
    PlugIn* f = s->get("f");
    // An entry counts once its time has been passed, not merely reached: going back from 12 to 0
    // selects nothing, since 0 is not beyond t1=0, and c stays. The a of the first frame is the
    // starting choice.
    struct {
        float t;
        int key;
        const char* shown;
    } frames[] = {{0, 0, "a"}, {3, 0, "a"}, {7, 0, "b"}, {12, 0, "c"}, {12, 32, "c"}, {0, 0, "c"}, {7, 'o', "b"}};
    for (auto fr : frames) {
        time->value = fr.t;
        fxtest::press(s->show, fr.key);
        fxtest::requests().clear();
        f->Plug(4, 4);
        // The time value is asked once per frame, before the stream it selects.
        EXPECT_EQ(fxtest::requests(), (std::vector<std::string>{"tm", fr.shown})) << "time " << fr.t;
    }
}

// With s2 left out, choosing it yields a canvas of the requested width and asks neither a nor the
// plain input.
TEST_F(ForkTest, AbsentAlternativesAreBlankCanvases) {
    auto s = make("f: fork(num=2,type=2,on='o,key='n,s1=a,in=i);");
    PlugIn* f = s->get("f");
    fxtest::press(s->show, 'n');
    GfxBitmap* blank = f->Plug(3, 2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->width, 3);
    EXPECT_TRUE(fxtest::requests().empty());
}

// The plug-in is built on look-up, so get() is what raises the error. Leaving num out fails like
// num=1, and for type 1 a gap in the k keys is reported by the name of the missing one.
TEST_F(ForkTest, ConstructionErrors) {
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"f: fork(num=1,type=0,on=1,inc=2,dec=3);", "number of forked streams must be grater then 1"},
        {"f: fork(type=0,on=1,inc=2,dec=3);", "number of forked streams must be grater then 1"},
        {"f: fork(num=3,type=4,on=1);", "unknown type"},
        {"f: fork(num=3,type=4,on=300);", "scan code out of range"},  // on= is read before the type is checked
        {"f: fork(num=3,type=0,inc=2,dec=3);", "key parameter on= needs 'c or a scan code"},
        {"f: fork(num=3,type=1,on=1,k1=2,k3=4);", "key parameter k2= needs 'c or a scan code"},
        {"f: fork(num=2,type=2,on=1,key=-4);", "scan code out of range"},
        {"f: fork(num=5000,type=3);", "number of forked streams must be at most 4096"},
    };
    for (auto c : cases) {
        auto s = make(c.line);
        KESTRIN_EXPECT_ENGINE_ERROR(s->get("f"), c.error) << c.line;
    }
}

// --- Selector -----------------------------------------------------------------

class SelectorTest : public ForkTest {};

// Line v shows the order within a frame: space first resets to index 0, then steps to 1, giving 20
// on both presses, where plain cycling would give 10 on the second.
TEST_F(SelectorTest, ChoosesAValueByKeysAndSpaceResets) {
    Scene scene({"s: selector(num=3,type=0,inc='+,dec='-,v1=10,v2=20,v3=30);",
                 "t: selector(num=3,type=1,k1='q,k2='w,k3='e,v1=10,v2=20,v3=30);",
                 "u: selector(num=2,type=2,key='n,v1=10,v2=20);",
                 // the space bar as the selection key: the reset comes first, the key step after it
                 "v: selector(num=2,type=2,key=32,v1=10,v2=20);",
                 "w: selector(num=3,type=1,k1='q,k2=32,k3='e,v1=10,v2=20,v3=30);"});
    struct Case {
        const char* label;
        std::vector<std::pair<int, float>> frames;
    } cases[] = {
        {"s", {{0, 10}, {'+', 20}, {'+', 30}, {'+', 10}, {'-', 30}, {32, 10}}},
        {"t", {{'e', 30}, {'w', 20}, {0, 20}, {32, 10}}},
        {"u", {{'n', 20}, {'n', 10}, {'n', 20}, {32, 10}}},
        {"v", {{32, 20}, {0, 20}, {32, 20}}},
        {"w", {{'e', 30}, {32, 20}, {0, 20}}},
    };
    for (const Case& c : cases) {
        PlugIn* p = scene.get(c.label);
        for (auto [key, expect] : c.frames) {
            fxtest::press(scene.show, key);
            EXPECT_EQ(p->Plug(), expect) << c.label << " key " << key;
        }
    }
}

TEST_F(SelectorTest, OnlyTheChosenValueIsRead) {
    Scene scene({"x = constant();", "y = constant();", "s: selector(num=2,type=2,key='n,v1=x,v2=y);"});
    new FakeValue(scene.line("x"), 1);
    new FakeValue(scene.line("y"), 2);
    PlugIn* s = scene.get("s");
    // Drops whatever building the Selector may have logged, so that the check covers the one
    // request below.
    fxtest::requests().clear();
    fxtest::press(scene.show, 'n');
    EXPECT_EQ(s->Plug(), 2.0f);
    EXPECT_EQ(fxtest::requests(), std::vector<std::string>{"y"});
}

// A Selector needs no on= key, and type 3, the Fork's timetable, is refused here.
TEST_F(SelectorTest, Errors) {
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"s: selector(num=1,type=2,key=1);", "number of forked streams must be grater then 1"},
        {"s: selector(type=2,key=1,v1=1);", "number of forked streams must be grater then 1"},
        {"s: selector(num=2,type=3,v1=1,v2=2);", "unknown type"},
        {"s: selector(num=2,type=0,inc=1,dec=256);", "scan code out of range"},
        {"s: selector(num=2,type=2,v1=1,v2=2);", "key parameter key= needs 'c or a scan code"},
    };
    for (auto c : cases) {
        Scene scene({c.line});
        KESTRIN_EXPECT_ENGINE_ERROR(scene.get("s"), c.error) << c.line;
    }
}

// The absent v2 does not stop construction or the reading of v1; the error waits until index 1 is
// chosen and read.
TEST_F(SelectorTest, AMissingValueFailsWhenChosen) {
    Scene scene({"s: selector(num=2,type=2,key='n,v1=5);"});
    PlugIn* s = scene.get("s");
    EXPECT_EQ(s->Plug(), 5.0f);
    fxtest::press(scene.show, 'n');
    KESTRIN_EXPECT_ENGINE_ERROR(s->Plug(), "value request on stream plugin");
}

}  // namespace
