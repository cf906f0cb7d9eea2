// The headless platform's console kit under the common console layer: no
// window; each picture the show puts on the console from frame 0 on goes to
// the outputs, in the colours last set, and the key read after a frame is the
// one the frame loop chose for it.
#include <cstdint>
#include <cstring>
#include <string>

#include "kit/memory_surface.h"
#include "libraries/headless/headless.h"
#include "platform/common/console_layer.h"

namespace headless {

namespace {

class HeadlessConsole;

// A surface in memory, counted while it lives.
class HeadlessSurface : public kit::MemorySurface<HeadlessConsole> {
public:
    HeadlessSurface(int width, int height) : MemorySurface(width, height) { ++state().surfaces; }
    ~HeadlessSurface() override { --state().surfaces; }
};

class HeadlessConsole : public kit::BaseConsole {
public:
    void open(const char*, int, int, const kit::Format&, int) override { open_ = true; }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    // As in kestrin-x11 a signal arrives as Escape, and so does a failed
    // output: the show ends after the frame being drawn.
    bool key() override { return ending() || state().key != 0; }
    kit::Key read() override {
        if (ending()) return kit::Key(27);
        State& s = state();
        const int code = s.key;
        s.key = 0;
        return kit::Key(code);
    }
    void palette(const kit::Palette& palette) override {
        std::memcpy(state().palette, palette.data(), sizeof state().palette);
    }
    void update() override {}
    kit::BaseSurface* new_surface(int width, int height, const kit::Format& format) const override {
        if (format.bits() != 8 || width <= 0 || height <= 0)
            throw kit::Error("headless console: cannot make a surface of " + std::to_string(width) + "x" +
                             std::to_string(height) + " pixels");
        return new HeadlessSurface(width, height);
    }
    // A picture copied onto the console. The frames before frame 0 (the
    // warm-up frame, and the one after a skip) are not part of the timeline.
    void take(const uint8_t* pixels, int width, int height) {
        if (state().frame >= 0) state().outputs->frame_shown(pixels, width, height);
    }

private:
    static bool ending() { return state().stop || interrupted; }
    bool open_ = false;
};

HeadlessConsole console;

}  // namespace

}  // namespace headless

kit::BaseConsole& kit_console() { return headless::console; }
