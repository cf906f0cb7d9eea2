// Scene fixtures for the effect plug-in tests: a section built from script
// text, and stand-in plug-ins that record the requests they get.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/plugin.h"
#include "engine/script.h"
#include "engine/show.h"
#include "gfx/bitmap.h"
#include "platform/common/program_traits.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"

namespace fxtest {

// The order in which stand-ins were asked, by label.
inline std::vector<std::string>& requests() {
    static std::vector<std::string> log;
    return log;
}

// A section made from script lines in a show of its own (time scale 1); the
// last line is the head, as the loader leaves it. Destroying it frees every
// plug-in built from it.
class Scene {
public:
    Scene(std::initializer_list<const char*> lines) {
        show.plg_Freq = 1;
        for (const char* l : lines) {
            std::string buf = l;
            head_ = new Script(show, buf.data(), head_);
        }
        head_->set_Master(head_);
    }
    ~Scene() { delete head_; }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    PlugIn* get(const char* label) { return head_->plg_Get(label); }
    Script* line(const char* label) {
        for (Script* s = head_; s; s = s->next)
            if (std::strcmp(s->label, label) == 0) return s;
        return nullptr;
    }

    Show show;

private:
    Script* head_ = nullptr;
};

// Makes `key` (0: none) the one key pressed in the show's key map.
inline void press(Show& show, int key) {
    std::memset(show.plg_KeyMap, 0, sizeof show.plg_KeyMap);
    if (key) show.plg_KeyMap[key] = 1;
}

// A stream stand-in that sits on a shared ("=") line so every look-up of its
// label finds it. It returns its own picture whatever size is asked, made on
// the first request unless a picture was given; it can also return none.
class FakeStream : public Stream {
public:
    GfxBitmap* image = nullptr;
    bool none = false;
    FakeStream(Script* line) : Stream(line, line->plugin) {}
    ~FakeStream() override {
        if (image) gfx_Done(image);
    }
    void set(int w, int h, const std::vector<uint8_t>& pixels) {
        if (image) gfx_Done(image);
        image = gfx_Init(w, h);
        std::memcpy(image->pixels, pixels.data(), std::min(pixels.size(), size_t(w) * size_t(h)));
    }
    std::vector<uint8_t> pixels() const { return {image->pixels, image->pixels + size_t(image->width) * image->height}; }
    GfxBitmap* Plug(int w, int h) override {
        requests().push_back(script->label);
        if (none) return nullptr;
        if (!image) image = gfx_Init(w, h);
        return image;
    }
    using Stream::Plug;
};

// A value stand-in on a shared line whose value the test sets.
class FakeValue : public Value {
public:
    float value = 0;
    FakeValue(Script* line, float v) : Value(line, line->plugin), value(v) {}
    float Plug() override {
        requests().push_back(script->label);
        return value;
    }
    using Value::Plug;
};

// Clean slate for the fake platform and the request log.
inline void reset_fakes() {
    fake::reset();
    requests().clear();
}

}  // namespace fxtest
