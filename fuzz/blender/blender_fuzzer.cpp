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

#include "gfx/archive.h"
#include "gfx/bitmap.h"
#include "gfx/blender.h"
#include "png/png.h"

namespace {

struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The production's entries an animation can name: its table and its layers.
const char* const kFixedNames[] = {"figure.tab", "torso.png", "head.png",  "arm.png",
                                   "leg.png",    "ring.png",  "star.png", "square.png"};

std::vector<Entry> fixed;
std::string archive_path, scratch_dir, home_dir;
GfxBitmap* canvas;

// An entry's bytes: from its offset to the next offset or the end.
std::vector<uint8_t> read_entry(const char* name) {
    const int32_t start = dat_GetOffset(name);
    int32_t end = -1;
    FILE* f = dat_OpenFile(name);
    if (!f) std::abort();
    for (const ArchiveEntry& e : dat_Files)
        if (e.offset > start && (end < 0 || e.offset < end)) end = e.offset;
    std::vector<uint8_t> out;
    int c;
    while ((end < 0 || int32_t(out.size()) < end - start) && (c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void write_archive(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    const size_t count = fixed.size() + 1;
    put32(out, uint32_t(count));
    uint32_t offset = uint32_t(4 + 20 * count);
    auto dir = [&](const std::string& name, size_t bytes) {
        put32(out, offset);
        char n[16] = {};
        std::memcpy(n, name.data(), name.size() < 15 ? name.size() : 15);
        out.insert(out.end(), n, n + 16);
        offset += uint32_t(bytes);
    };
    for (const Entry& e : fixed) dir(e.name, e.bytes.size());
    dir("anim", size);
    for (const Entry& e : fixed) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    out.insert(out.end(), data, data + size);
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
    if (dat_Init(KESTRIN_SOURCE_DIR "/production/nivale.dat") != 0) std::abort();
    for (const char* name : kFixedNames) fixed.push_back({name, read_entry(name)});
    canvas = gfx_Init(80, 60);
    if (!canvas) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_archive(data, size);
    if (dat_Init(archive_path.c_str()) != 0) std::abort();
    // The decoder appends kept-aside chunks to "pngextra.tmp" in the current
    // directory: load in the scratch directory.
    if (chdir(scratch_dir.c_str()) != 0) std::abort();
    if (BlendAnimation* anim = init_Blender("anim")) {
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
