/*
 * Steps each player through a module tick by tick, gathering 16-bit stereo samples and the frame
 * where each row begins. Both loops note the position before adding a tick's samples, so the noted
 * frame is that tick's first. A module that loads gives exactly 2 × `frames` values; a refused one
 * leaves the samples empty.
 */
#include "tests/kit/xm/xmp_reference.h"

#include <xmp.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"

namespace xmtest {

namespace {
// Called once per tick but adds an entry only when order or row changes, so a row of three ticks
// gives one. A row that jumps to itself adds none.
void note_row(Render& r, uint64_t sample, int order, int row) {
    if (r.timeline.empty() || r.timeline.back().order != order || r.timeline.back().row != row)
        r.timeline.push_back(RowStart{sample, order, row});
}
}  // namespace

int libxmp_pass_ms(const std::vector<uint8_t>& module) {
    xmp_context ctx = xmp_create_context();
    int ms = 0;
    if (xmp_load_module_from_memory(ctx, module.data(), long(module.size())) == 0) {
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
        xmp_start_player(ctx, kRate, 0);
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        // The total is known before any frame is played. A failed load skips this block and leaves
        // 0.
        ms = fi.total_time;
        xmp_end_player(ctx);
        xmp_release_module(ctx);
    }
    xmp_free_context(ctx);
    return ms;
}

Render render_libxmp(const std::vector<uint8_t>& module, size_t frames, std::string& error) {
    Render r;
    r.pass_ms = libxmp_pass_ms(module);
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module.data(), long(module.size())) != 0) {
        xmp_free_context(ctx);
        error = "libxmp refuses the module";
        return r;
    }
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    xmp_start_player(ctx, kRate, 0);
    xmp_set_player(ctx, XMP_PLAYER_MIX, 100);
    r.pcm.reserve(2 * frames);
    while (r.pcm.size() < 2 * frames) {
        if (xmp_play_frame(ctx) != 0) break;
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        note_row(r, r.pcm.size() / 2, fi.pos, fi.row);
        const int16_t* b = static_cast<const int16_t*>(fi.buffer);
        // The buffer size is in bytes, so half of it is the count of 16-bit values; the last tick
        // is cut to fit.
        const size_t n = std::min(size_t(fi.buffer_size / 2), 2 * frames - r.pcm.size());
        r.pcm.insert(r.pcm.end(), b, b + n);
    }
    // Pads with silence if libxmp stopped early.
    r.pcm.resize(2 * frames, 0);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

Render render_own(const std::vector<uint8_t>& module, size_t frames, std::string& error) {
    Render r;
    kestrin::xm::Module m;
    if (!kestrin::xm::load_module(module.data(), module.size(), m, error)) return r;
    kestrin::xm::Player player(m, kRate);
    r.pcm.resize(2 * frames);
    size_t done = 0;
    while (done < frames) {
        note_row(r, done, player.position().order, player.position().row);
        // Stops at the tick's end, so a new row can only begin where a chunk does. Longer chunks
        // would note rows late or miss them.
        const size_t n = std::min(size_t(player.frames_left_in_tick()), frames - done);
        player.render(r.pcm.data() + 2 * done, n);
        done += n;
    }
    return r;
}

// A file that cannot be opened gives an empty vector, which callers must check for.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace xmtest
