// The program's side of ptc.dll: wrapper classes that forward each call into
// the library (bound at load time through its import library), as the console
// kit the console layer drives (kit/console_kit.h). A failing call throws
// DynamicError.
#pragma once

#include "kit/console_kit.h"

struct ptc_console;
struct ptc_surface;

namespace ptc {

// The kit's own names for the shapes every console kit shares.
using DynamicError = kit::Error;
using Format = kit::Format;
using Palette = kit::Palette;
using Key = kit::Key;
using DynamicBaseConsole = kit::BaseConsole;
using DynamicBaseSurface = kit::BaseSurface;

class DynamicConsole : public DynamicBaseConsole {
public:
    DynamicConsole();
    ~DynamicConsole() override;
    DynamicConsole(const DynamicConsole&) = delete;
    DynamicConsole& operator=(const DynamicConsole&) = delete;

    void open(const char* title, int width, int height, const Format& format, int pages) override;
    void close() override;
    bool is_open() const override { return open_; }
    bool key() override;
    Key read() override;
    void palette(const Palette& palette) override;
    void update() override;
    DynamicBaseSurface* new_surface(int width, int height, const Format& format) const override;
    int width() const;
    int height() const;

private:
    friend class DynamicSurface;
    ptc_console* console_;
    bool open_ = false;
};

class DynamicSurface : public DynamicBaseSurface {
public:
    DynamicSurface(int width, int height, const Format& format);
    ~DynamicSurface() override;
    DynamicSurface(const DynamicSurface&) = delete;
    DynamicSurface& operator=(const DynamicSurface&) = delete;

    void palette(const Palette& palette) override;
    void* lock() override;
    void unlock() override;
    bool locked() const override { return locked_; }
    // Copies onto a console of the library (a DynamicConsole).
    void copy(DynamicBaseConsole& console) const override;

private:
    ptc_surface* surface_;
    bool locked_ = false;
};

}  // namespace ptc
