// The platform seam for kestrin-dat: surfaces in plain memory, no display, no
// sound. The tool only loads pictures, palettes and animations the way the
// engine does; nothing is ever shown or played.
#include <cstdio>
#include <cstdlib>

#include "base/platform.h"
#include "gfx/archive.h"
#include "platform/common/program_traits.h"

int video_Init(int, int) { return 1; }
int video_Done() { return 1; }

uint8_t* video_LoadPal(const DatArchive& dat, const char* name) {
    FILE* f = dat_OpenFile(dat, name);
    if (!f) return nullptr;
    auto* table = static_cast<uint8_t*>(std::calloc(768, 1));
    if (table && std::fread(table, 1, 768, f) != 768) {
        std::free(table);
        table = nullptr;
    }
    std::fclose(f);
    return table;
}

int video_Blit(GfxBitmap*, const uint8_t*, int, int) { return 1; }
int video_Kbhit() { return 27; }
float video_MouseX(float, float) { return 0.0f; }
float video_MouseY(float, float) { return 0.0f; }

int PTC_Init(int, int, const char*) { return 1; }
int PTC_Done() { return 1; }
int PTC_Kbhit() { return 0; }
int PTC_SetPal(int*, void*) { return 1; }

VideoBitmap* PTC_CreateBitmap(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* bm = static_cast<VideoBitmap*>(std::malloc(sizeof(VideoBitmap)));
    if (!bm) return nullptr;
    bm->pixels = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height), 1));
    bm->surface = nullptr;
    if (!bm->pixels) {
        std::free(bm);
        return nullptr;
    }
    return bm;
}

int PTC_DestroyBitmap(VideoBitmap* bm) {
    if (bm) std::free(bm->pixels);
    std::free(bm);
    return 1;
}

int PTC_Blit(VideoBitmap*) { return 1; }

int MUSIC_init(const char*) { return 1; }
int MUSIC_play() { return 1; }
int MUSIC_sync() { return 0; }
int MUSIC_getPosition() { return 0; }
double MUSIC_query(const MusicQuery& q) { return q.kind == MusicQuery::kSinceNote ? -1 : 0; }
int MUSIC_done() { return 1; }

long plg_Clock() { return 0; }
long plg_ClockTicksPerSecond() { return 1000000; }

// Archives and scripts are checked by kestrin-x11's rules.
const PlatformTraits& plg_Traits() { return kLinuxTraits; }
