// The console layer: thin wrappers over the pixel console kit. A kit error
// anywhere here ends the program through the kit's error report.
#include <cstdint>

#include "engine/platform.h"
#include "kit/pixel_console.h"
#include "platform/linux/console_access.h"

namespace {

// Destroyed at exit in the order format, console, palette.
kit::Palette palette;
kit::Console console;
// Pixels are palette indexes; the console and every bitmap are built with this one format, so
// PTC_Blit copies between like surfaces.
kit::Format format(8);

bool (*key_filter)(int code) = nullptr;
bool keep_open = false;

kit::Surface* surface_of(void* bm) { return static_cast<kit::Surface*>(static_cast<VideoBitmap*>(bm)->surface); }

}  // namespace

int PTC_Init(int width, int height, const char* title) {
    // While the console is kept open, a repeated call changes neither its size nor its title.
    if (keep_open && console.is_open()) return 1;
    try {
        console.open(title, width, height, format, 0);
    } catch (const kit::Error& e) {
        e.report();
    }
    return 1;
}

int PTC_Done() {
    // A kept console ignores this call, so keeping must be switched off first for the window to
    // close.
    if (keep_open) return 1;
    console.close();
    return 1;
}

// Reads on past the keys the filter takes, so one call can swallow several; 0 means that no key is
// left for the caller.
int PTC_Kbhit() {
    while (console.key()) {
        const int code = console.read().code();
        if (!key_filter || !key_filter(code)) return code;
    }
    return 0;
}

kit::Console& linux_console() { return console; }

void linux_key_filter(bool (*take)(int code)) { key_filter = take; }

void linux_keep_console(bool keep) { keep_open = keep; }

int PTC_SetPal(int* colours, void* bm) {
    palette.load(reinterpret_cast<const uint32_t*>(colours));
    console.palette(palette);
    // Bitmaps made later start with the stored palette, but an existing one changes only when it
    // is passed here.
    if (bm) surface_of(bm)->palette(palette);
    return 1;
}

VideoBitmap* PTC_CreateBitmap(int width, int height) {
    try {
        auto* surface = new kit::Surface(width, height, format);
        surface->palette(palette);
        // The surface stays locked between blits, which is what keeps the pixel pointer usable for
        // drawing.
        return new VideoBitmap{static_cast<uint8_t*>(surface->lock()), surface};
    } catch (const kit::Error& e) {
        e.report();
    }
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (!bm) return 1;
    kit::Surface* surface = surface_of(bm);
    if (surface->locked()) surface->unlock();
    delete surface;
    delete bm;
    return 1;
}

int PTC_Blit(VideoBitmap* bm) {
    try {
        kit::Surface* surface = surface_of(bm);
        surface->unlock();
        surface->copy(console);
        console.update();
        // Locking again may give another address, so callers must reread bm->pixels after each
        // blit.
        bm->pixels = static_cast<uint8_t*>(surface->lock());
    } catch (const kit::Error& e) {
        e.report();
    }
    return 1;
}
