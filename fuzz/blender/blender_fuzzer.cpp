// libFuzzer target: blender animations. The input is one animation entry,
// "anim", placed in a small archive beside the production's colour table and
// layer pictures; init_Blender loads it, run_Blender draws it at a few
// positions and offsets, and done_Blender frees it.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/archive_format.h"
#include "gfx/archive.h"
#include "gfx/bitmap.h"
#include "gfx/blender.h"
#include "png/png.h"

namespace {

// The production's entries an animation can name: its table and its layers.
const char* const kFixedNames[] = {"figure.tab", "torso.png", "head.png",  "arm.png",
                                   "leg.png",    "ring.png",  "star.png", "square.png"};

std::vector<ArchiveItem> items;  // the fixed entries, then "anim"
std::string archive_path, scratch_dir, home_dir;
GfxBitmap* canvas;

// An entry's bytes: from its offset to the next offset or the end.
std::vector<uint8_t> read_entry(const DatArchive& dat, const char* name) {
    const int32_t start = dat_GetOffset(dat, name);
    int32_t end = -1;
    FILE* f = dat_OpenFile(dat, name);
    if (!f) std::abort();
    for (const ArchiveEntry& e : dat.dat_Files)
        if (e.offset > start && (end < 0 || e.offset < end)) end = e.offset;
    std::vector<uint8_t> out;
    int c;
    while ((end < 0 || int32_t(out.size()) < end - start) && (c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

void write_archive(const uint8_t* data, size_t size) {
    items.back().data.assign(data, data + size);
    const std::vector<uint8_t> out = archive_write(items);
    FILE* f = std::fopen(archive_path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) home_dir = cwd;
    char tmpl[] = "/tmp/kestrin-blender-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    scratch_dir = tmpl;
    archive_path = scratch_dir + "/nivale.dat";
    DatArchive production;
    std::string why;
    if (!dat_Init(production, KESTRIN_SOURCE_DIR "/production/nivale.dat", why)) std::abort();
    for (const char* name : kFixedNames) items.push_back({name, read_entry(production, name)});
    items.push_back({"anim", {}});
    canvas = gfx_Init(80, 60);
    if (!canvas) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_archive(data, size);
    DatArchive dat;
    std::string why;
    if (!dat_Init(dat, archive_path.c_str(), why)) std::abort();
    // The decoder appends kept-aside chunks to "pngextra.tmp" in the current
    // directory: load in the scratch directory.
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    if (BlendAnimation* anim = init_Blender(dat, "anim")) {
        const float k = float(anim->keys);
        const float positions[] = {0.0f, 0.5f, k / 2, k - 0.25f, k, k + 3, -1.0f, NAN};
        int i = 0;
        for (float p : positions) {
            const int x = (i % 3 - 1) * 37, y = (i % 2) * -23;
            run_Blender(anim, x, y, p, canvas);
            ++i;
        }
        done_Blender(anim);
    }
    std::remove("pngextra.tmp");
    if (chdir(home_dir.c_str()) != 0) std::abort();
    return 0;
}
