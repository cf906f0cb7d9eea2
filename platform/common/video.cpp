// The console layer: thin wrappers over the program's console kit. A kit
// error anywhere here ends the program through the kit's error report.
#include <cstdint>

#include "base/platform.h"
#include "platform/common/console_layer.h"

namespace {

// The layer's kit objects; the console is the platform's (kit_console).
kit::Palette palette;
kit::Format format(8);

// Null hands every key to the caller of PTC_Kbhit.
bool (*key_filter)(int code) = nullptr;
// While true, PTC_Done leaves the console open and PTC_Init accepts the open one as it is,
// ignoring the new size and title.
bool keep_open = false;

kit::BaseSurface* surface_of(void* bm) {
    return static_cast<kit::BaseSurface*>(static_cast<VideoBitmap*>(bm)->surface);
}

}  // namespace

void console_key_filter(bool (*take)(int code)) { key_filter = take; }

void console_keep_open(bool keep) { keep_open = keep; }

int PTC_Init(int width, int height, const char* title) {
    kit::BaseConsole& console = kit_console();
    if (keep_open && console.is_open()) return 1;
    try {
        console.open(title, width, height, format, 0);
    } catch (const kit::Error& e) {
        e.report();
    }
    return 1;
}

int PTC_Done() {
    if (keep_open) return 1;
    kit_console().close();
    return 1;
}

// Reads queued keys until the filter declines one. A key the filter takes is dropped here, and 0
// means the queue ran out.
int PTC_Kbhit() {
    kit::BaseConsole& console = kit_console();
    while (console.key()) {
        const int code = console.read().code();
        if (!key_filter || !key_filter(code)) return code;
    }
    return 0;
}

// The palette is kept in the layer as well, so bitmaps made later by PTC_CreateBitmap start with
// the same colours.
int PTC_SetPal(int* colours, void* bm) {
    palette.load(reinterpret_cast<const uint32_t*>(colours));
    kit_console().palette(palette);
    if (bm) surface_of(bm)->palette(palette);
    return 1;
}

// The surface is handed out locked, because the caller draws straight through the pixel pointer
// that lock returned. PTC_DestroyBitmap releases both objects.
VideoBitmap* PTC_CreateBitmap(int width, int height) {
    try {
        kit::BaseSurface* surface = kit_console().new_surface(width, height, format);
        surface->palette(palette);
        return new VideoBitmap{static_cast<uint8_t*>(surface->lock()), surface};
    } catch (const kit::Error& e) {
        e.report();
    }
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (!bm) return 1;
    kit::BaseSurface* surface = surface_of(bm);
    if (surface->locked()) surface->unlock();
    delete surface;
    delete bm;
    return 1;
}

int PTC_Blit(VideoBitmap* bm) {
    try {
        kit::BaseSurface* surface = surface_of(bm);
        // The lock is given up only for the copy. Locking again yields the pointer for the next
        // frame, so callers must reread bm->pixels after each blit.
        surface->unlock();
        kit::BaseConsole& console = kit_console();
        surface->copy(console);
        console.update();
        bm->pixels = static_cast<uint8_t*>(surface->lock());
    } catch (const kit::Error& e) {
        e.report();
    }
    return 1;
}
