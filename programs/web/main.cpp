// The show in a web page. The page's script fetches the production into the
// in-memory file system, has web_check judge it as kestrin-dat check does,
// then calls web_build, which builds and starts the show as kestrin-x11 does
// (banner, display, build, the warm-up frame), then web_begin on the
// visitor's click or key, after which the browser calls one frame per
// animation frame; nothing here waits. An engine error, or any other failure
// inside the engine, is reported in the engine's words on the page.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include <emscripten/emscripten.h>

#include "engine/driver.h"
#include "engine/error.h"
#include "base/platform.h"
#include "platform/web/page_bridge.h"
#include "platform/web/web_run.h"
#include "libraries/files/input_file.h"
#include "libraries/diagnostics/diagnostics.h"

void web_clear_keys();

namespace {

std::unique_ptr<Show> show;
int64_t last_frame = -1;  // virtual clock: the show ends once this frame is drawn
bool looping = false;

void stop_loop() {
    if (looping) emscripten_cancel_main_loop();
    looping = false;
}

void fail(EngineError& e) {
    stop_loop();
    if (show) e.at_failed_request(*show);
    plg_Report(e);
    if (show) show->free_scenes();
    show.reset();
    // Where in the script the error arose, with the values involved, as the
    // tools and kestrin-live give it when that is known (its text is the
    // program's own line's, so that is not shown again); else the program's
    // own words.
    const std::string text = e.line > 0 ? e.located_text() : e.report_text();
    page_show_error(text.c_str());
}

// A failure that is not the engine's own error (the memory ran out, or the
// standard library refused something) ends the show as an engine error with
// its words, so the page never stays on a show half built.
template <typename Body>
bool guarded(Body body) {
    try {
        body();
        return true;
    } catch (EngineError& e) {
        fail(e);
    } catch (const std::bad_alloc&) {
        EngineError e(EngineError::Kind::kEngine, "out of memory");
        fail(e);
    } catch (const std::exception& e) {
        EngineError error(EngineError::Kind::kEngine, e.what());
        fail(error);
    } catch (...) {
        EngineError e(EngineError::Kind::kEngine, "unexpected failure");
        fail(e);
    }
    return false;
}

void finish() {
    stop_loop();
    MUSIC_done();
    show->free_scenes();
    show.reset();
    std::printf("\n See you soon at Vantor 2000!\n");
    std::fflush(stdout);
    page_show_ended();
}

// Unpainted test runs draw frames back to back, as the native benchmark
// does, for up to this long before the browser gets its thread back.
constexpr double kBurstMs = 50;

void frame() {
    web::Run& r = web::run();
    const double burst_from = emscripten_get_now();
    do {
        if (!show) return;
        if (r.virtual_clock) r.drawing_from_ms = emscripten_get_now();
        guarded([&] {
            const bool go_on = plg_Frame(*show);
            if (!go_on || (r.virtual_clock && r.frame > last_frame)) finish();
        });
    } while (r.virtual_clock && !r.paint && emscripten_get_now() - burst_from < kBurstMs);
}

}  // namespace

web::Run& web::run() {
    static Run r;
    return r;
}

// Ends the show running, if any, without a word: a new production takes its
// place.
extern "C" EMSCRIPTEN_KEEPALIVE void web_stop() {
    stop_loop();
    if (!show) return;
    MUSIC_done();
    show->free_scenes();
    show.reset();
}

// Builds the production in the file system's working folder and draws its
// first frame. `frames` > 0 selects the test mode: a virtual clock at `fps`
// and the end after frame `frames` - 1, the music also played through the
// page's audio output when `sound_out`, the frames painted on the canvas
// only when `paint`. False after an engine error, which the page has been
// shown.
extern "C" EMSCRIPTEN_KEEPALIVE int web_build(int frames, int fps, int sound_out, int paint) {
    web_stop();
    web::run() = web::Run{};
    if (frames > 0) {
        web::run().virtual_clock = true;
        web::run().fps = fps > 0 ? fps : 60;
        web::run().sound_out = sound_out != 0;
        web::run().paint = paint != 0;
        last_frame = frames - 1;
        web::run().drawing_ms.assign(std::min(size_t(frames), web::kTimedFrames), 0.0);
    }
    web_clear_keys();
    return guarded([] {
        show = std::make_unique<Show>();
        const PlatformTraits& traits = plg_Traits();
        std::fputs(traits.banner, stdout);
        if (traits.opens_display_first) video_Init(640, 480);
        plg_Build(*show, ShowFiles());
        std::fflush(stdout);
        plg_Start(*show);
    });
}

// The diagnostics kestrin-dat check runs, over the production in the working
// folder: its errors and warnings one a line, as check prints them, and after
// errors check's count of them. *errors receives that count, or -1 when the
// archive or the script cannot be read at all (the engine then says so), or
// when the pass itself failed (the text then holds the engine error's report).
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_check(int* errors) {
    static std::string text;
    text.clear();
    *errors = -1;
    try {
        diagnostics::Report report;
        std::string unread;
        if (!diagnostics::diagnose_files({"nivale.dat", "nivale.plg", "nivale.xm"}, &report, &unread)) return "";
        for (const diagnostics::Finding& f : report.findings) text += f.text() + "\n";
        *errors = report.errors();
        if (*errors) text += std::to_string(*errors) + (*errors == 1 ? " problem\n" : " problems\n");
    } catch (EngineError& e) {
        text = e.report_text();
    } catch (const std::bad_alloc&) {
        text = EngineError(EngineError::Kind::kEngine, "out of memory").report_text();
    } catch (const std::exception& e) {
        text = EngineError(EngineError::Kind::kEngine, e.what()).report_text();
    }
    return text.c_str();
}

// The largest production file the page takes, in bytes: the tools' bound, or
// less where the browser holds less (see kPageInputBytes).
extern "C" EMSCRIPTEN_KEEPALIVE double web_input_limit() {
    return double(std::min<uint64_t>(files::kMaxInputBytes, web::kPageInputBytes));
}

// The show's time starts now; the frames follow, one per animation frame, or
// as fast as the browser allows on the virtual clock.
extern "C" EMSCRIPTEN_KEEPALIVE void web_begin() {
    if (!show || looping) return;
    web::run().started = true;
    web::run().start_ms = emscripten_get_now();
    looping = true;
    emscripten_set_main_loop(frame, 0, 0);
    if (web::run().virtual_clock) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, 0);
}

// The frame being drawn next on the virtual clock (-1 before the start).
extern "C" EMSCRIPTEN_KEEPALIVE int web_frame() { return int(web::run().frame); }

// Test mode: each frame's drawing time in milliseconds, by frame number
// (web_run.h); `count` receives how many frames there are.
extern "C" EMSCRIPTEN_KEEPALIVE const double* web_drawing_times(int* count) {
    *count = int(web::run().drawing_ms.size());
    return web::run().drawing_ms.data();
}

int main() { return 0; }
