// What the capture writes: frames, the music, the contact sheet, and the lines
// on standard error.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/scene_sections.h"
#include "programs/capture/capture.h"
#include "programs/capture/graph_out.h"
#include "libraries/format_files/png_file.h"

namespace capture {

namespace {

// Never freed at exit, so that an exit on the way leaves the outputs as they
// are (their temporary files are the run's own).
State* current_state = new State;

}  // namespace

State& state() { return *current_state; }

namespace {

// Taken from a steady clock, so changes to the system time do not disturb it; only differences
// between two readings mean anything.
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
const uint8_t* glyph(char c) {
    static const uint8_t digits[10][7] = {
        {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},    {14, 17, 1, 2, 4, 8, 31},
        {31, 2, 4, 2, 1, 17, 14},     {2, 6, 10, 18, 31, 2, 2},   {31, 16, 30, 1, 1, 17, 14},
        {6, 8, 16, 30, 17, 17, 14},   {31, 1, 2, 4, 8, 8, 8},     {14, 17, 17, 14, 17, 17, 14},
        {14, 17, 17, 15, 1, 2, 12},
    };
    static const uint8_t F[7] = {31, 16, 16, 30, 16, 16, 16};
    static const uint8_t S[7] = {15, 16, 16, 14, 1, 1, 30};
    static const uint8_t blank[7] = {};
    // Labels need only digits, 'F' and 'S'. Any other character, such as the space between the two
    // parts, comes out blank but still takes its width.
    if (c >= '0' && c <= '9') return digits[c - '0'];
    if (c == 'F') return F;
    if (c == 'S') return S;
    return blank;
}

// Draws white text with its top left corner at x, y. `stride` is the image width in pixels, and
// nothing is clipped, so the caller must keep the text inside the image. A character advances 6
// pixels, 5 for the glyph and 1 for the gap: "F120 S3" covers 41.
void draw_text(std::vector<uint8_t>& rgb, int stride, int x, int y, const char* text) {
    for (; *text; ++text, x += 6) {
        const uint8_t* g = glyph(*text);
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (g[r] & (16 >> c)) {
                    uint8_t* p = &rgb[(size_t(y + r) * size_t(stride) + size_t(x + c)) * 3];
                    p[0] = p[1] = p[2] = 255;
                }
    }
}

}  // namespace

// Prints the first message only, as later failures are often consequences of it. The progress bar
// is erased first so that the message gets a line of its own.
void fail(const std::string& msg) {
    State& s = state();
    progress_clear();
    if (!s.failed) std::fprintf(stderr, "kestrin-capture: %s\n", msg.c_str());
    s.failed = true;
    headless::state().stop = true;  // nothing of a failed run is kept, so it need not go on
}

namespace {

void music_heard(const int16_t* samples, int frames) {
    State& s = state();
    if (s.wav.is_open() && !s.wav.write(samples, size_t(frames))) fail("cannot write the music file");
    if (s.video.active()) s.video.audio(samples, frames);
}

// Hands one picture to the graph page, the video, the PNG frames and the contact sheet in turn.
// `pixels` holds one palette index per byte in rows of `width` bytes, and the palette is read now
// because it belongs to this frame. The sheet part leaves the function early, so work meant for
// every shown frame has to come before it.
void frame_shown(const uint8_t* pixels, int width, int height) {
    State& s = state();
    headless::State& hs = headless::state();
    const int64_t n = hs.frame;
    graph_frame_shown(n);
    if (s.video.active()) {
        std::string error;
        if (!s.video.frame(n, pixels, width, height, hs.palette, &error)) {
            fail(error);
            s.video.discard();
            hs.stop = true;
        }
    }
    // Counted from frame 0: with --every 10 the frames 0, 10, 20 are written.
    if (s.frames.active() && n % s.opt.every == 0) {
        uint8_t rgb[256][3];
        for (int i = 0; i < 256; ++i) {
            rgb[i][0] = uint8_t(hs.palette[i] >> 16);
            rgb[i][1] = uint8_t(hs.palette[i] >> 8);
            rgb[i][2] = uint8_t(hs.palette[i]);
        }
        char name[32];
        // The number is padded to six digits and grows beyond that when needed, so frame 42 is
        // frame-000042.png.
        std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", n);
        std::string error;
        if (tool::write_png_8bit(s.frames.path(name), width, height, pixels, rgb, error))
            s.frames.written(name);
        else
            fail(error);
    }
    // The list is ascending, as the binary search requires, and its index is also the index into
    // thumbs. With 24 cells over 100 frames it starts 0, 4, 8 and ends at 99. Without a sheet it
    // is empty and the function returns here.
    auto cell = std::lower_bound(s.sheet_frames.begin(), s.sheet_frames.end(), n);
    if (cell == s.sheet_frames.end() || *cell != n) return;
    Thumb& t = s.thumbs[size_t(cell - s.sheet_frames.begin())];
    t.frame = n;
    t.scene = hs.scene;
    t.rgb.resize(size_t(kThumbW) * kThumbH * 3);
    for (int y = 0; y < kThumbH; ++y) {
        // Nearest-neighbour sampling that stretches the picture to the thumbnail's size, whatever
        // its own proportions. As y stays below kThumbH, the source row stays below `height`.
        const uint8_t* row = pixels + size_t(y * height / kThumbH) * size_t(width);
        for (int x = 0; x < kThumbW; ++x) {
            const uint32_t c = hs.palette[row[x * width / kThumbW]];
            uint8_t* p = &t.rgb[(size_t(y) * kThumbW + size_t(x)) * 3];
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
        }
    }
}

// Called with each frame number but redraws only when the percentage or the whole second has
// changed. Frame 0 sets the start time that the estimate relies on.
void progress(int64_t frame) {
    State& s = state();
    if (!s.opt.progress) return;
    const int64_t total = headless::state().total;
    const double now = wall_seconds();
    if (frame == 0) s.started = now;
    // `total` must be at least 1, which run() ensures. Of 200 frames, frame 0 gives 0 and frame
    // 199 gives 100.
    const int64_t step = (frame + 1) * 100 / total;
    const int64_t second = int64_t(now);
    if (step == s.bar_step && second == s.bar_seconds) return;
    s.bar_step = step;
    s.bar_seconds = second;
    char bar[41];
    const int filled = int(step * 40 / 100);
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
    bar[40] = '\0';
    // Time left from the pace so far.
    char left[32] = "";
    if (frame >= 1 && now > s.started) {
        // Seconds per frame so far times the frames still to come, rounded. At frame 100 of 301
        // after 10 s that is 0.1 * 200, shown as 0:20.
        const int64_t rest = int64_t((now - s.started) / double(frame) * double(total - 1 - frame) + 0.5);
        std::snprintf(left, sizeof left, ", %" PRId64 ":%02d left", rest / 60, int(rest % 60));
    }
    // The carriage return rewrites the same line, and the escape sequence erases what a longer
    // earlier text left behind it.
    std::fprintf(stderr, "\r[%s] %3d%% frame %" PRId64 "/%" PRId64 "%s\033[K", bar, int(step), frame + 1, total,
                 left);
    std::fflush(stderr);
    s.bar_shown = true;
}

// Frame `frame` shows scene `scene`, a new one.
void report_switch(int64_t frame, int scene) {
    const headless::State& hs = headless::state();
    progress_clear();
    // The time is the virtual clock's, not the wall's: frame 90 at 60 fps is reported as 1.500 s.
    std::fprintf(stderr, "frame %" PRId64 " at %.3f s: scene %d (order %u, row %u)\n", frame,
                 double(frame) / state().opt.fps, scene_number(scene), hs.order, hs.row);
    std::fflush(stderr);
}

// Adapts the platform's callbacks to the functions above. The capture:: prefix is needed, because
// a plain frame_shown, music_heard or progress would name the member itself and recurse.
class CaptureOutputs : public headless::Outputs {
public:
    void frame_shown(const uint8_t* pixels, int width, int height) override {
        capture::frame_shown(pixels, width, height);
    }
    void music_heard(const int16_t* samples, int frames) override { capture::music_heard(samples, frames); }
    void progress(int64_t frame) override { capture::progress(frame); }
    void scene_switch(int64_t frame, int scene) override { report_switch(frame, scene); }
    // A key that cannot be typed is only reported; the run goes on and does not count as failed.
    void key_dropped(int engine, int64_t frame) override {
        std::fprintf(stderr, "kestrin-capture: key code %d cannot be typed after frame %" PRId64 "; dropped\n",
                     engine, frame);
    }
};

}  // namespace

headless::Outputs& outputs() {
    // Lives until the program exits, so the pointer that run() stores in the platform's state
    // stays valid for the whole show.
    static CaptureOutputs the_outputs;
    return the_outputs;
}

// Lays the collected thumbnails out in a grid, row by row, and writes them as one RGB picture.
// Having no cells counts as success.
bool sheet_write() {
    State& s = state();
    const int cells = int(s.thumbs.size());
    if (cells == 0) return true;
    const int gap = 4;
    const int cols = std::min(cells, kSheetCols);
    // Rounded up, so a part-filled last row gets its space: 10 cells in 4 columns need 3 rows.
    const int rows = (cells + cols - 1) / cols;
    const int cell_h = kThumbH + kLabelH;
    // There is a gap before each column and one more after the last; the height follows the same
    // rule.
    const int width = cols * kThumbW + (cols + 1) * gap;
    const int height = rows * cell_h + (rows + 1) * gap;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 32);
    for (int i = 0; i < cells; ++i) {
        const Thumb& t = s.thumbs[size_t(i)];
        const int x0 = gap + (i % cols) * (kThumbW + gap);
        const int y0 = gap + (i / cols) * (cell_h + gap);
        for (int y = 0; y < kThumbH; ++y) {
            uint8_t* dst = &rgb[(size_t(y0 + y) * size_t(width) + size_t(x0)) * 3];
            if (t.rgb.empty())
                std::memset(dst, 80, size_t(kThumbW) * 3);  // nothing was shown in that frame
            else
                std::memcpy(dst, &t.rgb[size_t(y) * kThumbW * 3], size_t(kThumbW) * 3);
        }
        char label[40];
        // A cell that no picture reached has no scene to name, so its label takes the planned
        // frame number alone.
        if (t.frame >= 0)
            std::snprintf(label, sizeof label, "F%" PRId64 " S%d", t.frame, scene_number(t.scene));
        else
            std::snprintf(label, sizeof label, "F%" PRId64, s.sheet_frames[size_t(i)]);
        // The text starts 2 rows below the picture and is 7 high, so kLabelH has to leave at least
        // 9 rows.
        draw_text(rgb, width, x0 + 1, y0 + kThumbH + 2, label);
    }
    // The picture goes into the sheet's output, opened when the run began
    // and renamed into place with the other outputs.
    std::string error;
    // On failure fail() sets the flag that makes run() discard the other outputs as well.
    if (!tool::write_png_rgb(s.sheet, width, height, rgb.data(), error)) {
        s.sheet.discard();
        fail(error);
        return false;
    }
    return true;
}

bool commit_outputs() {
    State& s = state();
    std::string error;
    // An output that was not asked for counts as done. The chain stops at the first commit that
    // fails, so `error` holds that one's message.
    const bool done = (!s.frames.active() || s.frames.commit(&error)) && (!s.sheet.is_open() || s.sheet.commit(&error)) &&
                      (!s.wav.is_open() || s.wav.commit(&error)) && (!s.video.active() || s.video.commit(&error)) &&
                      (!s.graph.is_open() || s.graph.commit(&error));
    if (!done) {
        fail(error);
        discard_outputs();
    }
    return done;
}

// Calls each output's discard without asking whether it was begun, so discard has to accept an
// output that was never opened.
void discard_outputs() {
    State& s = state();
    s.frames.discard();
    s.sheet.discard();
    s.wav.discard();
    s.video.discard();
    s.graph.discard();
}

void progress_clear() {
    State& s = state();
    if (!s.bar_shown) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    s.bar_shown = false;
    // No percentage is -1, so the next progress call draws the bar again even within the same
    // second.
    s.bar_step = -1;
    s.bar_seconds = -1;
}

}  // namespace capture
