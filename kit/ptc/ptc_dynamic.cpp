#include "kit/ptc/ptc_dynamic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/ptc/ptc_api.h"

namespace ptc {

namespace {

[[noreturn]] void raise() { throw DynamicError(ptc_error_message()); }

}  // namespace

void DynamicError::report() const {
    std::fprintf(stderr, "%s\n", message_.c_str());
    std::fflush(stderr);
    std::exit(1);
}

void Palette::load(const uint32_t colours[256]) { std::memcpy(colours_, colours, sizeof colours_); }

DynamicConsole::DynamicConsole() : console_(ptc_console_create()) {
    if (!console_) throw DynamicError("ptc: out of memory");
}

DynamicConsole::~DynamicConsole() { ptc_console_destroy(console_); }

void DynamicConsole::open(const char* title, int width, int height, const Format& format, int pages) {
    if (!ptc_console_open(console_, title, width, height, format.bits(), pages)) raise();
}

void DynamicConsole::close() { ptc_console_close(console_); }
bool DynamicConsole::key() { return ptc_console_key(console_) != 0; }
int DynamicConsole::read() { return ptc_console_read(console_); }
void DynamicConsole::palette(const Palette& palette) { ptc_console_palette(console_, palette.data()); }

void DynamicConsole::update() {
    if (!ptc_console_update(console_)) raise();
}

int DynamicConsole::width() const { return ptc_console_width(console_); }
int DynamicConsole::height() const { return ptc_console_height(console_); }

DynamicSurface::DynamicSurface(int width, int height, const Format& format)
    : surface_(ptc_surface_create(width, height, format.bits())) {
    if (!surface_) raise();
}

DynamicSurface::~DynamicSurface() { ptc_surface_destroy(surface_); }

void DynamicSurface::palette(const Palette& palette) { ptc_surface_palette(surface_, palette.data()); }

void* DynamicSurface::lock() {
    locked_ = true;
    return ptc_surface_lock(surface_);
}

void DynamicSurface::unlock() {
    ptc_surface_unlock(surface_);
    locked_ = false;
}

void DynamicSurface::copy(DynamicBaseConsole& console) {
    auto* target = dynamic_cast<DynamicConsole*>(&console);
    if (!target) throw DynamicError("ptc: copy onto a console of another library");
    if (!ptc_surface_copy(surface_, target->console_)) raise();
}

}  // namespace ptc
