/*
 * Builds value plug-ins from short script sections and checks the numbers they give and the errors
 * they raise. A test sets the fake platform's traits first if it needs the Win32 program, then
 * makes a Scene, gets a plug-in by its label and calls Plug() after setting the clock, the key map
 * or an input. An input that has to change or be counted is a FakeValue put on a shared "=" line
 * before the plug-in that uses it is built; its requests land in fxtest::requests(). The platform
 * state and that log are shared by the tests, so the fixture resets both before and after each
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fx_helpers.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "plugins/oscilator_waves.h"

using fxtest::FakeValue;
using fxtest::Scene;

namespace {

class ValuesTest : public ::testing::Test {
protected:
    void SetUp() override { fxtest::reset_fakes(); }
    void TearDown() override { fxtest::reset_fakes(); }
    // Rounds to the nearest tick, since a product just below a whole number would otherwise lose
    // one. It uses the tick rate in force at the call, so a test that changes ticks_per_second
    // must do so first.
    static void at_seconds(double s) { fake::state().clock = long(std::llround(s * fake::state().ticks_per_second)); }
};

// --- Oscilator ----------------------------------------------------------------

struct OscCase {
    // A single script line; the test looks the plug-in up as "o", so the line must carry that
    // label.
    const char* line;
    double seconds;
    double expect;
};

class OscilatorTable : public ValuesTest, public ::testing::WithParamInterface<OscCase> {};

TEST_P(OscilatorTable, FollowsSceneTimeOrItsTimeInput) {
    const OscCase& c = GetParam();
    Scene scene({c.line});
    PlugIn* o = scene.get("o");
    // Set after the plug-in is built: the time is read when a value is asked for, not at
    // construction.
    at_seconds(c.seconds);
    EXPECT_NEAR(o->Plug(), c.expect, 1e-4) << c.line << " at " << c.seconds;
}

// The second row traces as 1 + 2 * sin(2 pi * 0.5 * 1 + pi / 2) = 1 + 2 * (-1) = -1. The square
// and step rows are sampled a little away from their edges, such as 4.9 and 5.1 around 5, so
// rounding to ticks cannot decide the result.
INSTANTIATE_TEST_SUITE_P(
    Table, OscilatorTable,
    ::testing::Values(
        // no parameters: sin(2 pi t)
        OscCase{"o: oscilator();", 0.25, 1.0}, OscCase{"o: oscilator();", 0.75, -1.0},
        OscCase{"o: oscilator(fce=1,amp=2,add=1,freq=0.5,phase=1.5707963);", 1.0, -1.0},
        // sawtooth: phase + amp * frac(t freq), twice per second at freq 2
        OscCase{"o: oscilator(fce=0,amp=1,freq=2,phase=0.5);", 0.1, 0.7},
        OscCase{"o: oscilator(fce=0,amp=1,freq=2,phase=0.5);", 0.6, 0.7},
        OscCase{"o: oscilator(fce=0,amp=1,freq=2,phase=0.5);", 0.45, 1.4},
        OscCase{"o: oscilator(fce=0,amp=3,freq=0,phase=0.5);", 2.0, 0.5},
        // square toggles between add + amp and add - amp
        OscCase{"o: oscilator(fce=2,amp=1);", 0.1, 1.0}, OscCase{"o: oscilator(fce=2,amp=1);", 0.6, -1.0},
        OscCase{"o: oscilator(fce=2,amp=1,add=3);", 0.6, 2.0},
        // step: 0 until amp seconds have passed
        OscCase{"o: oscilator(fce=3,amp=5);", 4.9, 0.0}, OscCase{"o: oscilator(fce=3,amp=5);", 5.1, 1.0},
        // ramp
        OscCase{"o: oscilator(fce=4,freq=2,phase=1);", 1.5, 4.0},
        // a positive time input overrides scene time; 0 or negative does not
        OscCase{"o: oscilator(fce=1,time=0.25);", 3.1, 1.0}, OscCase{"o: oscilator(fce=4,time=0);", 2.0, 2.0},
        OscCase{"o: oscilator(fce=4,time=-1);", 2.0, 2.0}));

// The whole numbers the script checker judges an oscilator by (its waves'
// reach) hold every whole number the plug-in gives as scene time runs on.
TEST_F(ValuesTest, OscilatorGivesOnlyTheWholeNumbersItsWaveReaches) {
    // In the order in which oscilator::reach() takes them. A time of 0 leaves the wave running on
    // scene time.
    struct Inputs {
        float fce, amp, add, freq, phase, time;
    };
    // The second case is a sawtooth from phase 2 with amplitude -7: it falls from 2 towards -5
    // without reaching it, so the whole numbers it gives run from 2 to -4. The square with
    // amplitude 0.4 switches between 0.4 and -0.4, which both truncate to 0.
    const Inputs cases[] = {
        {0, 30, 0, 1, 0, 0},  {0, -7, 0, 3, 2, 0},  {0, 5, 0, 0, 1.5f, 0}, {0, 4, 0, 0.7f, -2, 0}, {1, 3, 12, 1, 0, 0},
        {1, 2.5f, -1, 0.3f, 1, 0}, {1, 3, 2, 1, 0, 0.7f}, {2, 4, 12, 1, 0, 0}, {2, 0.4f, 0, 1, 0, 0}, {3, 2, 0, 1, 0, 0},
        {3, -1, 0, 1, 0, 0},  {3, 2, 0, 1, 0, 2.5f}, {4, 0, 0, 2, 0, 0},  {4, 0, 0, -1, 5, 0}, {4, 0, 0, 0, 3, 0},
    };
    for (const Inputs& in : cases) {
        char line[160];
        // Nine significant digits are enough to tell any two floats apart, so the text carries the
        // same inputs that reach() is given. The longest such number has 15 characters, so six of
        // them and the fixed text stay within the buffer.
        std::snprintf(line, sizeof line, "o: oscilator(fce=%.9g,amp=%.9g,add=%.9g,freq=%.9g,phase=%.9g,time=%.9g);",
                      in.fce, in.amp, in.add, in.freq, in.phase, in.time);
        const std::vector<language::Span> reached = oscilator::reach({in.fce, in.amp, in.add, in.freq, in.phase, in.time});
        ASSERT_FALSE(reached.empty()) << line;
        Scene scene({line});
        PlugIn* o = scene.get("o");
        // Samples 0 to 5 seconds every 10 ms; the time is computed from the step number so that no
        // error adds up.
        for (int step = 0; step <= 500; ++step) {
            at_seconds(step * 0.01);
            // Truncated before the comparison because reach() speaks of whole numbers. The check
            // goes one way: a reach wider than the values seen here would still pass.
            const long long v = fx::trunc_toward_zero(o->Plug());
            EXPECT_TRUE(language::allows(reached, v))
                << line << " at " << step * 0.01 << " s gives " << v << ", outside " << language::describe(reached);
        }
    }
}

TEST_F(ValuesTest, SceneTimeCountsFromTheSceneStartTimesFreq) {
    Scene scene({"o: oscilator(fce=4);"});
    PlugIn* o = scene.get("o");
    // Scene start is held in ticks of the running clock, here 3000000 for 3 s, so at 5.5 s the
    // ramp stands at 5.5 - 3 = 2.5.
    scene.show.plg_Time = 3000000.0f;  // the scene started at 3 s
    at_seconds(5.5);
    EXPECT_NEAR(o->Plug(), 2.5, 1e-4);
    // The same plug-in follows the new scale without being rebuilt: 2.5 * 2 = 5.
    scene.show.plg_Freq = 2.0f;
    EXPECT_NEAR(o->Plug(), 5.0, 1e-4);
}

TEST_F(ValuesTest, Win32SceneTimeCountsMilliseconds) {
    fake::state().traits = &kWin32Traits;
    // With 1000 ticks a second a clock of 1250 is 1.25 s. The clock is set directly below to pin
    // the unit itself.
    fake::state().ticks_per_second = 1000;
    Scene scene({"o: oscilator(fce=4);"});
    fake::state().clock = 1250;
    EXPECT_NEAR(scene.get("o")->Plug(), 1.25, 1e-6);
}

TEST_F(ValuesTest, OscilatorReadsEveryInputOnEveryRequest) {
    Scene scene({"a = constant();", "o: oscilator(fce=3,amp=a,add=a,time=a,freq=a,phase=a);"});
    // Must be on its line before "o" is built, so that the look-ups of "a" find it and not a new
    // constant. The Scene frees it.
    auto* a = new FakeValue(scene.line("a"), 1.0f);
    PlugIn* o = scene.get("o");
    // Drops whatever was asked while building, so that just the two Plug() calls are counted.
    fxtest::requests().clear();
    o->Plug();
    o->Plug();
    // Five inputs name "a" and there are two requests, hence 10. The step needs only the time and
    // amp, yet the other inputs are asked as well.
    EXPECT_EQ(fxtest::requests().size(), 10u);
    (void)a;
}

TEST_F(ValuesTest, UnsupportedFunctionFailsOnlyWhenAsked) {
    for (const char* line : {"o: oscilator(fce=5);", "o: oscilator(fce=-1);"}) {
        Scene scene({line});
        PlugIn* o = scene.get("o");  // built without complaint
        // The error belongs to the request: the get() above has already succeeded with the bad
        // function number.
        KESTRIN_EXPECT_ENGINE_ERROR(o->Plug(), "unsupported function") << line;
    }
}

// --- Mouse and the factory words of the two programs -----------------------

TEST_F(ValuesTest, MouseAlwaysGivesZeroInTheWin32Program) {
    fake::state().traits = &kWin32Traits;
    // The range 3 to 9 leaves out 0, so the result can be neither a position within the range nor
    // a value limited to it.
    Scene scene({"x: mouse(axis=0,min=3,max=9);", "y: mouse(axis=1,min=3,max=9);"});
    EXPECT_EQ(scene.get("x")->Plug(), 0.0f);
    EXPECT_EQ(scene.get("y")->Plug(), 0.0f);
}

// Sets no traits, so it runs with those the reset leaves in place, whose factory lacks both words.
TEST_F(ValuesTest, LinuxFactoryKnowsNeitherKeyNorMouse) {
    Scene scene({"m: mouse(axis=0);", "k: key(inc=1,dec=2);"});
    KESTRIN_EXPECT_ENGINE_ERROR(scene.get("m"), "plg_Get(): plugin 'mouse' doesn't exists");
    KESTRIN_EXPECT_ENGINE_ERROR(scene.get("k"), "plg_Get(): plugin 'key' doesn't exists");
}

// --- Key --------------------------------------------------------------------------

TEST_F(ValuesTest, KeyStepsClampsAndResetsWithSpace) {
    // Needed before get(), because the default program's factory has no key plug-in.
    fake::state().traits = &kWin32Traits;
    Scene scene({"k: key(inc='a,dec='z,start=0.5,step=0.25,max=1);"});
    PlugIn* k = scene.get("k");
    struct Frame {
        int key;  // 0: nothing pressed
        float expect;
    };
    // Each request with the key down moves one step, so a held key goes on: 0.5, 0.75, 1, then
    // stays at the maximum. No key holds the value, 32 returns to start, and going down stops at 0
    // although the line gives no min.
    const Frame frames[] = {{0, 0.5f},   {'a', 0.75f}, {'a', 1.0f}, {'a', 1.0f}, {0, 1.0f},  {32, 0.5f},
                            {'z', 0.25f}, {'z', 0.0f},  {'z', 0.0f}, {'a', 0.25f}, {32, 0.5f}};
    for (const Frame& f : frames) {
        fxtest::press(scene.show, f.key);
        EXPECT_FLOAT_EQ(k->Plug(), f.expect) << "key " << f.key;
    }
}

TEST_F(ValuesTest, KeyWithMinAboveMaxGivesMin) {
    fake::state().traits = &kWin32Traits;
    // No key is pressed. The start of 1.5 lies above max and below min, and the result is 2, not
    // 1: the lower limit has the last word.
    Scene scene({"k: key(inc=1,dec=2,min=2,max=1,start=1.5);"});
    EXPECT_EQ(scene.get("k")->Plug(), 2.0f);
}

struct KeyParamCase {
    const char* params;  // a line "k: key(<params>);"
    int code;            // -1: an error
    const char* error;
};

class KeyParams : public ValuesTest, public ::testing::WithParamInterface<KeyParamCase> {};

TEST_P(KeyParams, ReadAQuotedCharacterOrADecimalCode) {
    const KeyParamCase& c = GetParam();
    const std::string line = std::string("k: key(") + c.params + ");";
    Scene scene({line.c_str(), "p: key(dec=65);"});
    // Cases with no value for inc= must end in their error and not pick up this leftover 65 as
    // their code.
    scene.line("p")->str_Parse(" dec=");  // an earlier look-up leaves "65" behind
    // Taken as a script line and not built, so key_param() is tested alone and the platform's
    // factory plays no part.
    Script* k = scene.line("k");
    if (c.code >= 0) {
        EXPECT_EQ(fx::key_param(k, " inc="), c.code) << c.params;
    } else {
        KESTRIN_EXPECT_ENGINE_ERROR(fx::key_param(k, " inc="), c.error) << c.params;
    }
}

const char kNotAKey[] = "key parameter inc= needs 'c or a scan code";
// A quote takes the next character as it stands, so 'a and 'A are different codes. A number may
// have a plus sign, ends at the first character that is not a digit (12x is 12) and must lie from
// 0 to 255; one too long for an integer must be refused, not wrapped into range. A quoted byte of
// hex E9 is refused although 233 would pass as a number.
INSTANTIATE_TEST_SUITE_P(Table, KeyParams,
                         ::testing::Values(KeyParamCase{"inc='a", 'a', nullptr}, KeyParamCase{"inc='A", 'A', nullptr},
                                           KeyParamCase{"inc=32", 32, nullptr}, KeyParamCase{"inc=0", 0, nullptr},
                                           KeyParamCase{"inc=255", 255, nullptr}, KeyParamCase{"inc=+7", 7, nullptr},
                                           KeyParamCase{"inc=12x", 12, nullptr},
                                           KeyParamCase{"inc=256", -1, "scan code out of range"},
                                           KeyParamCase{"inc=300", -1, "scan code out of range"},
                                           KeyParamCase{"inc=-1", -1, "scan code out of range"},
                                           KeyParamCase{"inc=99999999999999999999", -1, "scan code out of range"},
                                           KeyParamCase{"inc='\xE9", -1, "scan code out of range"},
                                           KeyParamCase{"dec=1", -1, kNotAKey}, KeyParamCase{"inc=abc", -1, kNotAKey},
                                           KeyParamCase{"inc=,dec=3", -1, kNotAKey},
                                           KeyParamCase{"inc='", -1, kNotAKey}));

TEST_F(ValuesTest, KeyChecksItsKeysWhenBuilt) {
    fake::state().traits = &kWin32Traits;
    Scene scene({"a: key(inc=300,dec=1);", "b: key(inc=1);"});
    // Raised by get(), before any value is asked for, unlike the unsupported oscilator function.
    KESTRIN_EXPECT_ENGINE_ERROR(scene.get("a"), "scan code out of range");
    KESTRIN_EXPECT_ENGINE_ERROR(scene.get("b"), "key parameter dec= needs 'c or a scan code");
}

// --- Path ---------------------------------------------------------------------

TEST_F(ValuesTest, PathFollowsItsSplineScaledAndMoved) {
    // The open path passes through its control points at times 0, 1 and 2, each giving org + scale
    // * y: 10 + 2 * 1 = 12, then 20 and 28. Times outside that stretch hold the nearest end. The
    // closed path repeats every 3: time 1 gives the first point, 5, time 0 the last, 7, and -4
    // falls on the same place as 2, giving 6.
    Scene scene({"t = constant();", "p: path(num=3,time=t,org=10,scale=2,y=1,5,9);",
                 "c: path(num=3,type=1,time=t,y=5,6,7);"});
    // Both paths name "t", so this one value moves them together.
    auto* t = new FakeValue(scene.line("t"), 0.0f);
    PlugIn* p = scene.get("p");
    PlugIn* c = scene.get("c");
    struct {
        float t;
        float open, closed;
    } cases[] = {{0, 12, 7}, {1, 20, 5}, {2, 28, 6}, {-4, 12, 6}, {9, 28, 7}, {3, 28, 7}};
    for (auto k : cases) {
        t->value = k.t;
        EXPECT_NEAR(p->Plug(), k.open, 1e-4) << k.t;
        EXPECT_NEAR(c->Plug(), k.closed, 1e-4) << k.t;
    }
}

TEST_F(ValuesTest, PathReadsItsTypeOnce) {
    Scene scene({"ty = constant();", "p: path(num=3,type=ty,y=1,2,3);"});
    new FakeValue(scene.line("ty"), 0.0f);
    PlugIn* p = scene.get("p");
    // The type has been read by now. With the log emptied, two further requests that leave it
    // empty show that the type is not asked again.
    fxtest::requests().clear();
    p->Plug();
    p->Plug();
    EXPECT_TRUE(fxtest::requests().empty());
}

TEST_F(ValuesTest, PathErrors) {
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"p: path(num=2,y=1,2);", "minimum for num= of control points is 3"},
        {"p: path(y=1,2,3);", "minimum for num= of control points is 3"},
        {"p: path(num=2,type=2,y=1,2);", "unknown spline type"},  // type before count
        {"p: path(num=3,type=-1,y=1,2,3);", "unknown spline type"},
        {"p: path(num=70000,y=1,2,3);", "incorrect spline"},
        {"p: path(num=3);", "lst_Parse(): parameter y= is compulsory"},
    };
    for (auto c : cases) {
        Scene scene({c.line});
        // The faults are found while the plug-in is built, so get() is enough and Plug() is not
        // needed.
        KESTRIN_EXPECT_ENGINE_ERROR(scene.get("p"), c.error) << c.line;
    }
}

// --- Note, volume, beat -------------------------------------------------------

// What each music line asks the platform, and what it makes of the answer.
TEST_F(ValuesTest, MusicLinesAskTheSongAndScaleItsAnswer) {
    // The song answers a note query in seconds while half= is in milliseconds: 0.1 s with half=100
    // is one half-life, so 1 + 8 * 0.5 = 5. An answer of -1 means no note was heard and leaves add
    // alone. A volume line without ch= asks for the global volume.
    struct {
        const char* line;
        MusicQuery want;  // what the platform is asked
        double answer;    // what it answers
        double value;
    } cases[] = {
        {"v: note(ch=3);", {MusicQuery::kSinceNote, 3, 0, 0, 0}, 0.0, 1.0},
        {"v: note(ch=3,half=200);", {MusicQuery::kSinceNote, 3, 0, 0, 0}, 0.4, 0.25},  // two half-lives
        {"v: note(ch=2,ins=5,half=100,amp=8,add=1);", {MusicQuery::kSinceNote, 2, 5, 0, 0}, 0.1, 5.0},
        {"v: note(ch=1,pitch=49,amp=8,add=1);", {MusicQuery::kSinceNote, 1, 0, 49, 0}, -1, 1.0},  // none heard: add
        {"v: volume(ch=4,amp=64);", {MusicQuery::kVolume, 4, 0, 0, 0}, 0.5, 32.0},
        {"v: volume(amp=2,add=1);", {MusicQuery::kGlobal, 0, 0, 0, 0}, 0.25, 1.5},
        {"v: beat(rows=4,amp=0.5);", {MusicQuery::kBeat, 0, 0, 0, 4}, 2.5, 1.25},
        {"v: beat();", {MusicQuery::kBeat, 0, 0, 0, 0}, 37.75, 37.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MusicQuery asked{};
        int asks = 0;
        // Captures the locals of this pass by reference, so it is valid until the pass ends; the
        // next pass replaces it before building its scene.
        fake::state().on_query = [&](const MusicQuery& q) {
            asked = q;
            ++asks;
            return c.answer;
        };
        Scene scene({c.line});
        EXPECT_NEAR(scene.get("v")->Plug(), c.value, 1e-6);
        // The count starts before the scene is built, so building the plug-in must not ask the
        // song either.
        EXPECT_EQ(asks, 1);
        EXPECT_EQ(asked.kind, c.want.kind);
        EXPECT_EQ(asked.channel, c.want.channel);
        EXPECT_EQ(asked.instrument, c.want.instrument);
        EXPECT_EQ(asked.note, c.want.note);
        EXPECT_EQ(asked.rows, c.want.rows);
    }
}

TEST_F(ValuesTest, MusicLineErrors) {
    struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"v: note(half=10);", "note: parameter ch= is compulsory"},
        {"v: note(ch=0);", "note ch 0 is not a channel: 1-64"},
        {"v: note(ch=65);", "note ch 65 is not a channel: 1-64"},
        {"v: note(ch=1,half=-5);", "note half -5 is not a half-life in milliseconds: at least 1"},
        {"v: note(ch=1,ins=129);", "note ins 129 is not an instrument (0 any): 0-128"},
        {"v: note(ch=1,ins=2,pitch=3);", "note: ins= and pitch= cannot both be given"},
        {"v: volume(ch=300);", "volume ch 300 is not a channel (0 the global volume): 0-64"},
        {"v: beat(rows=-1);", "beat rows -1 is not a number of rows (0 the pattern): 0-256"},
    };
    // The limits are inclusive, and channel 0 is refused for a note although a volume line accepts
    // it. Each line fails in get(), before the song is asked for a value.
    for (auto c : cases) {
        Scene scene({c.line});
        KESTRIN_EXPECT_ENGINE_ERROR(scene.get("v"), c.error) << c.line;
    }
}

}  // namespace
