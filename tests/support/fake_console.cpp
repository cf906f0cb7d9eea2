/*
 * Answers console calls for tests: the PTC_* functions append to one shared State or answer from
 * it, and a test queues keys beforehand and reads the log afterwards. Nothing is drawn.
 */
#include "tests/support/fake_console.h"

#include <cstdlib>
#include <string>

#include "base/platform.h"

namespace fakeconsole {

State& state() {
    static State s;
    return s;
}

void reset() { state() = State(); }

}  // namespace fakeconsole

using fakeconsole::state;

int PTC_Init(int width, int height, const char* title) {
    state().calls.push_back("PTC_Init(" + std::to_string(width) + "," + std::to_string(height) + "," + title + ")");
    return 1;
}

int PTC_Done() {
    state().calls.push_back("PTC_Done");
    return 1;
}

int PTC_Kbhit() {
    if (state().keys.empty()) return 0;
    int k = state().keys.front();
    state().keys.pop_front();
    return k;
}

// The colours are copied, so a test can read them after the caller's table is gone; that table
// must hold 256 entries.
int PTC_SetPal(int* colours, void* bm) {
    state().calls.push_back("PTC_SetPal");
    state().last_pal.assign(reinterpret_cast<uint32_t*>(colours), reinterpret_cast<uint32_t*>(colours) + 256);
    state().last_pal_bitmap = static_cast<VideoBitmap*>(bm);
    return 1;
}

// The pixels start at zero and belong to the bitmap until PTC_DestroyBitmap frees both.
VideoBitmap* PTC_CreateBitmap(int width, int height) {
    auto* pixels = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 1));
    return new VideoBitmap{pixels, nullptr};
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (bm) std::free(bm->pixels);
    delete bm;
    return 1;
}

int PTC_Blit(VideoBitmap* bm) {
    state().calls.push_back("PTC_Blit");
    state().last_blit = bm;
    return 1;
}
