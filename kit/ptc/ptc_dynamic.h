// The program's side of ptc.dll: wrapper classes that forward each call into
// the library (bound at load time through its import library). A failing
// call throws DynamicError.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

struct ptc_console;
struct ptc_surface;

namespace ptc {

// A kit failure. `report` prints the message on standard error and ends the
// program with status 1.
class DynamicError : public std::exception {
public:
    explicit DynamicError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    [[noreturn]] void report() const;

private:
    std::string message_;
};

// Pixel format: 8 bits per pixel, indexed, is the one the library offers.
class Format {
public:
    explicit Format(int bits = 8) : bits_(bits) {}
    int bits() const { return bits_; }

private:
    int bits_;
};

// 256 packed colours, 0x00RRGGBB each.
class Palette {
public:
    void load(const uint32_t colours[256]);
    const uint32_t* data() const { return colours_; }

private:
    uint32_t colours_[256] = {};
};

class DynamicBaseConsole {
public:
    virtual ~DynamicBaseConsole() = default;
    virtual void open(const char* title, int width, int height, const Format& format, int pages) = 0;
    virtual void close() = 0;
    virtual bool key() = 0;
    virtual int read() = 0;  // the oldest key press's code, 0 when none is waiting
    virtual void palette(const Palette& palette) = 0;
    virtual void update() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

class DynamicBaseSurface {
public:
    virtual ~DynamicBaseSurface() = default;
    virtual void palette(const Palette& palette) = 0;
    virtual void* lock() = 0;
    virtual void unlock() = 0;
    virtual bool locked() const = 0;
    virtual void copy(DynamicBaseConsole& console) = 0;
};

class DynamicConsole : public DynamicBaseConsole {
public:
    DynamicConsole();
    ~DynamicConsole() override;
    DynamicConsole(const DynamicConsole&) = delete;
    DynamicConsole& operator=(const DynamicConsole&) = delete;

    void open(const char* title, int width, int height, const Format& format, int pages) override;
    void close() override;
    bool key() override;
    int read() override;
    void palette(const Palette& palette) override;
    void update() override;
    int width() const override;
    int height() const override;

private:
    friend class DynamicSurface;
    ptc_console* console_;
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
    void copy(DynamicBaseConsole& console) override;

private:
    ptc_surface* surface_;
    bool locked_ = false;
};

}  // namespace ptc
