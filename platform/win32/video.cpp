// The console layer of the Win32 program: thin wrappers over ptc.dll's
// wrapper classes. A kit error anywhere here ends the program through the
// kit's error report.
#include <cstdint>

#include "engine/platform.h"
#include "kit/ptc/ptc_dynamic.h"

namespace {

// Destroyed at exit in the order format, console, palette.
ptc::Palette palette;
ptc::DynamicConsole console;
ptc::Format format(8);

ptc::DynamicSurface* surface_of(void* bm) {
    return static_cast<ptc::DynamicSurface*>(static_cast<VideoBitmap*>(bm)->surface);
}

}  // namespace

int PTC_Init(int width, int height, const char* title) {
    try {
        console.open(title, width, height, format, 0);
    } catch (const ptc::DynamicError& e) {
        e.report();
    }
    return 1;
}

int PTC_Done() {
    console.close();
    return 1;
}

int PTC_Kbhit() {
    if (console.key()) return console.read();
    return 0;
}

int PTC_SetPal(int* colours, void* bm) {
    palette.load(reinterpret_cast<const uint32_t*>(colours));
    console.palette(palette);
    if (bm) surface_of(bm)->palette(palette);
    return 1;
}

VideoBitmap* PTC_CreateBitmap(int width, int height) {
    try {
        auto* surface = new ptc::DynamicSurface(width, height, format);
        surface->palette(palette);
        return new VideoBitmap{static_cast<uint8_t*>(surface->lock()), surface};
    } catch (const ptc::DynamicError& e) {
        e.report();
    }
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (!bm) return 1;
    ptc::DynamicSurface* surface = surface_of(bm);
    if (surface->locked()) surface->unlock();
    delete surface;
    delete bm;
    return 1;
}

int PTC_Blit(VideoBitmap* bm) {
    try {
        ptc::DynamicSurface* surface = surface_of(bm);
        surface->unlock();
        surface->copy(console);
        console.update();
        bm->pixels = static_cast<uint8_t*>(surface->lock());
    } catch (const ptc::DynamicError& e) {
        e.report();
    }
    return 1;
}
