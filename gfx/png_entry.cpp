/*
 * Turns an archive entry into a heap record the caller owns; a failed decode is released through
 * the same routine as a finished one.
 */
#include "gfx/png_entry.h"

#include <cstdio>
#include <cstdlib>

#include "engine/platform.h"
#include "gfx/archive.h"
#include "png/png.h"

png_record* gfx_DecodeEntry(const DatArchive& dat, const char* name) {
    // Zeroed so that gfx_FreeEntry can free pointers a failed decode never set.
    auto* rec = static_cast<png_record*>(std::calloc(1, sizeof(png_record)));
    if (!rec) return nullptr;
    FILE* f = dat_OpenFile(dat, name);
    if (!f) {
        std::free(rec);
        return nullptr;
    }
    // The side file is opened the way the running program's system allows.
    png_set_side_file_opener(png_thread_decoder(), plg_Traits().open_side_file);
    const int result = read_PNG(f, rec);
    std::fclose(f);
    // Success without an image counts as failure, so a returned record has one.
    if (result != 0 || !rec->image) {
        gfx_FreeEntry(rec);
        return nullptr;
    }
    return rec;
}

void gfx_FreeEntry(png_record* rec) {
    if (!rec) return;
    std::free(rec->image);
    for (char* t : rec->text) std::free(t);
    std::free(rec->extra_file);
    std::free(rec);
    remove_all_tempfiles();
}
