/*
 * Stands in for the video, music, clock and traits functions under a unit test. They share one
 * State: a test fills its queues, callbacks and clock, runs the core, then reads back the log and
 * the last cues. A reset between tests keeps one test's answers out of the next.
 */
#include "tests/support/fake_platform.h"

#include <cstdio>

#include "base/platform.h"
#include "gfx/bitmap.h"
#include "libraries/headless/headless.h"
#include "platform/common/program_traits.h"

namespace fake {

State::State() : traits(&kLinuxTraits) {}

State& state() {
    static State s;
    return s;
}

void reset() {
    state() = State();
    headless::reset_state();
}

int live_surfaces() { return headless::state().surfaces; }

std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : state().calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

// Formats without conversions ignore the two numbers, so video_Done logs just its name; text past
// 127 characters is cut.
static void record(const char* fmt, int a = 0, int b = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    state().calls.emplace_back(buf);
}

}  // namespace fake

int video_Init(int width, int height) {
    fake::record("video_Init(%d,%d)", width, height);
    return 1;
}

int video_Done() {
    fake::record("video_Done");
    return 1;
}

// The call is logged before the callback runs, so on_blit finds its own entry last in calls.
int video_Blit(GfxBitmap* frame, const uint8_t* palette, int changed, int shade) {
    fake::record("video_Blit(%d,%d)", changed, shade);
    if (fake::state().on_blit) fake::state().on_blit(frame, palette, changed, shade);
    return 1;
}

int video_Kbhit() {
    auto& s = fake::state();
    if (!s.keys.empty()) {
        int k = s.keys.front();
        s.keys.pop_front();
        return k;
    }
    // A key does not set the count back: with escape_after at 3, the third call that finds no key
    // gives Escape (27), and so does each such call after it.
    if (++s.kbhits_without_keys >= s.escape_after) return 27;
    return 0;
}

float video_MouseX(float, float) { return 0.0f; }
float video_MouseY(float, float) { return 0.0f; }

int MUSIC_init(const char*) {
    fake::record("MUSIC_init");
    return 1;
}
int MUSIC_play() {
    fake::record("MUSIC_play");
    return 1;
}
int MUSIC_sync() {
    auto& s = fake::state();
    if (!s.syncs.empty()) {
        s.last_sync = s.syncs.front();
        s.syncs.pop_front();
    }
    return s.last_sync;
}
int MUSIC_getPosition() { return 0; }
double MUSIC_query(const MusicQuery& q) {
    auto& s = fake::state();
    if (s.on_query) return s.on_query(q);
    return q.kind == MusicQuery::kSinceNote ? -1 : 0;
}
void MUSIC_cues(const SceneCues* cues) {
    auto& s = fake::state();
    ++s.cues_calls;
    s.cues_given = cues != nullptr;
    // The cues are copied; a null pointer puts back empty ones rather than keeping the previous
    // set.
    s.cues = cues ? *cues : SceneCues{};
}
int MUSIC_done() {
    fake::record("MUSIC_done");
    return 1;
}

long plg_Clock() { return fake::state().clock; }
long plg_ClockTicksPerSecond() { return fake::state().ticks_per_second; }
const PlatformTraits& plg_Traits() { return *fake::state().traits; }
