// The one palette read, behind video_LoadPal for every platform and for the
// tests' recording platform: a palette is the first 768 bytes of its entry,
// read a byte at a time; an entry that ends sooner (the archive's last, at
// the end of the file) leaves the missing colours black.
#include <cstdio>
#include <cstdlib>

#include "base/platform.h"
#include "gfx/archive.h"

uint8_t* video_LoadPal(const DatArchive& dat, const char* name) {
    FILE* f = dat_OpenFile(dat, name);
    if (!f) return nullptr;
    auto* table = static_cast<uint8_t*>(std::calloc(768, 1));
    if (table) {
        for (int i = 0; i < 768; ++i) {
            int c = std::fgetc(f);
            if (c == EOF) break;
            table[i] = uint8_t(c);
        }
    }
    std::fclose(f);
    return table;
}
