/*
 * Turns the library's C calls into the console kit's exception style: where a zero or null result
 * is checked, raise() throws with the library's last message. Each wrapper owns one handle from
 * constructor to destructor and keeps its open or locked flag on its own side, so asking for it
 * needs no library call.
 */
#include "kit/ptc/ptc_dynamic.h"

#include "kit/ptc/ptc_api.h"

namespace ptc {

namespace {

[[noreturn]] void raise() { throw DynamicError(ptc_error_message()); }

}  // namespace

DynamicConsole::DynamicConsole() : console_(ptc_console_create()) {
    // ptc_console_create() leaves no message when it fails, so raise() could pass on an older one.
    if (!console_) throw DynamicError("ptc: out of memory");
}

DynamicConsole::~DynamicConsole() { ptc_console_destroy(console_); }

void DynamicConsole::open(const char* title, int width, int height, const Format& format, int pages) {
    if (!ptc_console_open(console_, title, width, height, format.bits(), pages)) raise();
    // Reached only on success; a refused open leaves the flag unchanged.
    open_ = true;
}

void DynamicConsole::close() {
    ptc_console_close(console_);
    open_ = false;
}

bool DynamicConsole::key() { return ptc_console_key(console_) != 0; }
Key DynamicConsole::read() { return Key(ptc_console_read(console_)); }
void DynamicConsole::palette(const Palette& palette) { ptc_console_palette(console_, palette.data()); }

void DynamicConsole::update() {
    if (!ptc_console_update(console_)) raise();
}

DynamicBaseSurface* DynamicConsole::new_surface(int width, int height, const Format& format) const {
    return new DynamicSurface(width, height, format);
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

void DynamicSurface::copy(DynamicBaseConsole& console) const {
    // The library needs the raw handle, which DynamicConsole keeps private and opens to this class
    // as a friend.
    if (!ptc_surface_copy(surface_, kit::same_kit<DynamicConsole>(console).console_)) raise();
}

}  // namespace ptc
