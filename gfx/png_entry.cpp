/*
 * Turns a named archive entry into a decoded PNG record and reports why when it cannot. The size
 * is taken from the first 24 bytes and checked against the pixel limit, then the stream is rewound
 * and handed to the decoder. Each failure path closes the stream, frees the record and sets a
 * status before returning null. A returned record belongs to the caller until gfx_FreeEntry.
 */
#include "gfx/png_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/limits.h"
#include "base/platform.h"
#include "gfx/archive.h"
#include "png/png.h"

bool gfx_PictureSize(const uint8_t* b, size_t n, uint32_t* width, uint32_t* height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length test comes first so the comparisons stay inside the buffer: 8 signature bytes, 4
    // of chunk length, 4 of type, then two 4-byte sides make 24.
    if (n < 24 || std::memcmp(b, kSignature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    const auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    *width = be32(b + 16);
    *height = be32(b + 20);
    return true;
}

bool gfx_PictureFits(uint32_t width, uint32_t height) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    return uint64_t(width) * height <= uint64_t(limits::kPicturePixels);
}

png_record* gfx_DecodeEntry(const DatArchive& dat, const char* name, GfxLoadResult* why) {
    GfxLoadResult local;
    GfxLoadResult& result = why ? *why : local;
    result = GfxLoadResult();
    auto* rec = static_cast<png_record*>(std::calloc(1, sizeof(png_record)));
    if (!rec) {
        result.status = GfxLoadResult::Status::kNoMemory;
        return nullptr;
    }
    FILE* f = dat_OpenFile(dat, name);
    if (!f) {
        std::free(rec);
        result.status = GfxLoadResult::Status::kMissing;
        return nullptr;
    }
    // The size from the header first: a picture over the limit is never decoded.
    uint8_t head[24];
    const long start = std::ftell(f);
    const size_t got = std::fread(head, 1, sizeof head, f);
    // Without a recognisable header the size test is skipped, and the decoder judges the stream.
    if (gfx_PictureSize(head, got, &result.width, &result.height) && !gfx_PictureFits(result.width, result.height)) {
        std::fclose(f);
        std::free(rec);
        result.status = GfxLoadResult::Status::kTooLarge;
        return nullptr;
    }
    if (start < 0 || std::fseek(f, start, SEEK_SET) != 0) {
        std::fclose(f);
        std::free(rec);
        result.status = GfxLoadResult::Status::kRejected;
        return nullptr;
    }
    // The side file is opened the way the running program's system allows.
    png_set_side_file_opener(png_thread_decoder(), plg_Traits().open_side_file);
    const int decoded = read_PNG(f, rec);
    std::fclose(f);
    // A zero result without an image also counts as a failure and is reported as kRejected.
    if (decoded != 0 || !rec->image) {
        gfx_FreeEntry(rec);
        result.decoder_result = decoded;
        // Within the limit, the decoder runs short of memory only for want of it.
        result.status = decoded == kPngNoMemory ? GfxLoadResult::Status::kNoMemory : GfxLoadResult::Status::kRejected;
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
