// What every console kit offers the console layer (platform/common/video.cpp):
// an 8-bit indexed console with a title, surfaces locked for direct pixel
// access and copied onto the console, a 256-colour palette and key input.
// The SDL kit (kit/pixel_console.h), the program's side of ptc.dll
// (kit/ptc/ptc_dynamic.h) and any later kit derive from the two bases here.
// The calls are made once or a few times a frame; the per-pixel work (the
// scaling copy, the palette lookup) stays inside each kit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kit {

// A kit failure. `report` prints the message on standard error (after what
// the program printed so far) and ends the program with status 1.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    [[noreturn]] void report() const {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", message_.c_str());
        std::fflush(stderr);
        std::exit(1);
    }

private:
    std::string message_;
};

// Pixel format: only 8 bits per pixel, indexed, is offered.
class Format {
public:
    explicit Format(int bits = 8) : bits_(bits) {}
    int bits() const { return bits_; }

private:
    int bits_;
};

// 256 packed colours, 0x00RRGGBB each.
class FramePainter;

class Palette {
public:
    Palette() { std::memset(colours_, 0, sizeof colours_); }
    void load(const uint32_t colours[256]) {
        for (int i = 0; i < 256; ++i) colours_[i] = colours[i] & 0xFFFFFFu;
    }
    const uint32_t* data() const { return colours_; }

private:
    uint32_t colours_[256];
};

// A key press as the console reports it: codes below 256, 0 for none.
class Key {
public:
    explicit Key(int code = 0) : code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class BaseSurface;

class BaseConsole {
public:
    virtual ~BaseConsole() = default;
    // Throws Error when the console cannot be opened.
    virtual void open(const char* title, int width, int height, const Format& format, int pages) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // True when a key press is waiting; never blocks.
    virtual bool key() = 0;
    // The oldest waiting key press (code 0 when none is waiting).
    virtual Key read() = 0;
    virtual void palette(const Palette& palette) = 0;
    // Shows the console's frame in its palette.
    virtual void update() = 0;
    // A new surface of this console's kit (the console need not be open).
    // Throws Error when it cannot be made.
    virtual BaseSurface* new_surface(int width, int height, const Format& format) const = 0;

    // Extras for a player built around the show (the live player); a kit
    // without them ignores the calls.
    // Text shown over every frame until changed: a box at the top (empty:
    // none), a box of notes at the bottom, and a one-line status bar below
    // it (empty: none).
    virtual void overlay(std::string_view) {}
    virtual void notes(std::string_view) {}
    virtual void status(std::string_view) {}
    // Also deliver the function keys F1-F12 (112-123), Page Up (33), Page
    // Down (34), End (35), Home (36) and Pause (19); off by default, as the
    // show itself never sees them.
    virtual void extra_keys(bool) {}
    // Draws over every frame's colours before the texts; null: nothing.
    virtual void painter(FramePainter*) {}
};

// Something a player draws over the shown picture (the live player's graph
// view), given the colours presented (0x00RRGGBB, width x height) and the
// palette they came through.
class FramePainter {
public:
    virtual void paint(uint32_t* pixels, int width, int height, const uint32_t palette[256]) = 0;

protected:
    ~FramePainter() = default;
};

// An off-screen picture of packed 8-bit rows, cleared to 0 when made; its
// memory stays at one address from creation to destruction.
class BaseSurface {
public:
    virtual ~BaseSurface() = default;
    virtual void palette(const Palette& palette) = 0;
    virtual void* lock() = 0;
    virtual void unlock() = 0;
    virtual bool locked() const = 0;
    // Copies the whole surface onto the whole console (of the same kit),
    // scaled to its size nearest neighbour.
    virtual void copy(BaseConsole& console) const = 0;
};

// The console of kit `KitConsole` that a surface of that kit is copied onto.
template <class KitConsole>
KitConsole& same_kit(BaseConsole& console) {
    auto* own = dynamic_cast<KitConsole*>(&console);
    if (!own) throw Error("console kit: copy onto a console of another kit");
    return *own;
}

}  // namespace kit
