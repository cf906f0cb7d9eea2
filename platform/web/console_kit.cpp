// The page's console kit: the index frame turned into RGBA through the
// palette and handed to the page's canvas; key presses come from the page.
// The canvas takes the size of the picture copied onto it, whatever size the
// console was opened at: the page scales it up by whole factors, so the
// browser does the enlarging and the frame costs no more than its pixels.
#include <cstring>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "kit/memory_surface.h"
#include "platform/common/console_layer.h"
#include "platform/web/key_codes.h"
#include "platform/web/page_bridge.h"
#include "platform/web/web_run.h"

namespace {

class WebConsole : public kit::BaseConsole {
public:
    void open(const char* title, int width, int height, const kit::Format&, int) override {
        if (width <= 0 || height <= 0) throw kit::Error("page console: no picture of that size");
        title_ = title ? title : "";
        open_ = true;
        resize(width, height);
    }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    bool key() override { return key_count_ > 0; }
    kit::Key read() override {
        if (key_count_ == 0) return kit::Key(0);
        const int code = keys_[key_head_];
        key_head_ = (key_head_ + 1) % kKeys;
        --key_count_;
        return kit::Key(code);
    }
    void palette(const kit::Palette& palette) override {
        // ImageData's byte order: red first, so 0xAABBGGRR read as one word.
        const uint32_t* c = palette.data();
        for (int i = 0; i < 256; ++i)
            colours_[i] = 0xFF000000u | ((c[i] & 0xFFu) << 16) | (c[i] & 0xFF00u) | ((c[i] >> 16) & 0xFFu);
    }
    void update() override {
        if (!open_) throw kit::Error("page console: update of a closed console");
        if (!web::run().paint) return;
        const size_t n = frame_.size();
        for (size_t i = 0; i < n; ++i) rgba_[i] = colours_[frame_[i]];
        page_present(rgba_.data(), width_, height_);
    }
    kit::BaseSurface* new_surface(int width, int height, const kit::Format&) const override {
        if (width <= 0 || height <= 0) throw kit::Error("page console: no surface of that size");
        return new kit::MemorySurface<WebConsole>(width, height);
    }

    void press(int code) {
        if (key_count_ == kKeys) return;  // full: the press is dropped
        keys_[(key_head_ + key_count_) % kKeys] = code;
        ++key_count_;
    }
    void clear_keys() { key_count_ = 0; }

    // A surface copied onto the console: the frame takes its size.
    void take(const uint8_t* pixels, int width, int height) {
        web::Run& r = web::run();
        if (r.virtual_clock && r.frame >= 0 && size_t(r.frame) < r.drawing_ms.size())
            r.drawing_ms[size_t(r.frame)] = emscripten_get_now() - r.drawing_from_ms;
        if (width != width_ || height != height_) resize(width, height);
        std::memcpy(frame_.data(), pixels, frame_.size());
    }

private:
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        frame_.assign(size_t(width) * size_t(height), 0);
        rgba_.assign(frame_.size(), 0);
        page_open_canvas(width, height, title_.c_str());
    }

    static constexpr int kKeys = 64;
    bool open_ = false;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<uint32_t> rgba_;
    std::string title_;
    uint32_t colours_[256] = {};
    int keys_[kKeys] = {};
    int key_head_ = 0, key_count_ = 0;
};

WebConsole console;

}  // namespace

kit::BaseConsole& kit_console() { return console; }

// A key pressed on the page, by KeyboardEvent.code; true when the console
// delivers it (the page then keeps the browser from acting on it).
extern "C" EMSCRIPTEN_KEEPALIVE int web_key(const char* code) {
    const int key = web_key_code(code);
    if (key) console.press(key);
    return key != 0;
}

// Forgets the presses not read yet (a new show starts).
void web_clear_keys() { console.clear_keys(); }
