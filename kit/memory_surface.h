// A surface kept in plain memory, for console kits whose console takes a
// surface's bytes as they are: copying one onto the console hands its pixels
// to `KitConsole::take(pixels, width, height)`.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/console_kit.h"

namespace kit {

template <class KitConsole>
class MemorySurface : public BaseSurface {
public:
    MemorySurface(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * size_t(height), 0) {}
    void palette(const Palette&) override {}
    void* lock() override {
        locked_ = true;
        return pixels_.data();
    }
    void unlock() override { locked_ = false; }
    bool locked() const override { return locked_; }
    void copy(BaseConsole& console) const override {
        same_kit<KitConsole>(console).take(pixels_.data(), width_, height_);
    }

private:
    int width_, height_;
    bool locked_ = false;
    std::vector<uint8_t> pixels_;
};

}  // namespace kit
