/*
 * Plays a module through libxmp tick by tick and hands out 16-bit stereo in whatever lengths the
 * caller asks for. read_module builds the libxmp context, start begins its player, and render
 * copies from the current tick's buffer, calling next_tick when that is used up. next_tick marks
 * the position history and records the tick's events as it goes. cursor_ counts the frames handed
 * out, silence included, and is the clock that history and events share. An XM file is parsed a
 * second time for its pattern cells, which is where the events get their notes.
 */
#include "kit/xmp_renderer.h"

#include <xmp.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kit/xm/xm_module.h"
#include "kit/xm/xm_renderer.h"
#include "libraries/files/input_file.h"

namespace kit::music {

struct Module {
    xmp_context ctx;
    // The song's pattern cells as the file writes them, where the notes that
    // start are read from (kit/song_events.h); empty for a song not in XM.
    kestrin::xm::Module cells;
    // False also for an XM whose cells could not be parsed; such a song still plays, but its
    // events have no channels and a seek primes no notes.
    bool has_cells = false;
};

Module* read_module(const char* file_name) {
    if (!file_name) {
        fail(kErrorModuleFile, "cannot load module: no file name given");
        return nullptr;
    }
    const std::string prefix = std::string("cannot load module '") + file_name + "': ";
    // Only a regular file, read with its size known: a directory, a FIFO or
    // a device in the module's place is refused, never waited on or read
    // without end.
    std::vector<uint8_t> data;
    std::string error;
    if (!files::read_regular_file(file_name, &data, &error)) {
        // The reason without the "PATH: " the file layer puts before it.
        const std::string path_prefix = std::string(file_name) + ": ";
        // For "a.xm" the error "a.xm: no access" becomes "no access", so that the name is not told
        // twice; a message without that prefix stays whole.
        if (error.compare(0, path_prefix.size(), path_prefix) == 0) error.erase(0, path_prefix.size());
        fail(kErrorModuleFile, prefix + error);
        return nullptr;
    }
    if (data.empty()) {
        fail(kErrorModuleFormat, prefix + "the file is empty");
        return nullptr;
    }
    xmp_context ctx = xmp_create_context();
    if (!ctx) {
        fail(kErrorNoMemory, prefix + "out of memory");
        return nullptr;
    }
    int rc = xmp_load_module_from_memory(ctx, data.data(), long(data.size()));
    if (rc != 0) {
        xmp_free_context(ctx);
        const char* why = rc == -XMP_ERROR_FORMAT ? "not a module format the player knows"
                          : rc == -XMP_ERROR_LOAD ? "the file is damaged or truncated"
                          : rc == -XMP_ERROR_SYSTEM ? std::strerror(errno)
                                                    : "the player cannot load it";
        fail(rc == -XMP_ERROR_SYSTEM ? kErrorModuleFile : kErrorModuleFormat, prefix + why);
        return nullptr;
    }
    static const char kXmMagic[] = "Extended Module: ";
    auto* module = new Module{ctx, {}, false};
    // sizeof counts the closing NUL, so one less compares the 17 characters of the signature. The
    // size test comes first to keep memcmp inside a short file.
    if (data.size() >= sizeof kXmMagic - 1 && std::memcmp(data.data(), kXmMagic, sizeof kXmMagic - 1) == 0) {
        xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
        std::string reason;
        // A failure here does not fail the load: `reason` is dropped and libxmp plays the song
        // without cells.
        module->has_cells = kestrin::xm::load_module(data.data(), data.size(), module->cells, reason);
        module->cells.instruments.clear();  // the samples are libxmp's to play
    }
    return module;
}

void release_module(Module* module) {
    if (!module) return;
    // The player must have ended by now, as ~ModuleRenderer sees to; the context goes last because
    // it holds the module.
    xmp_release_module(module->ctx);
    xmp_free_context(module->ctx);
    delete module;
}

std::vector<int> order_rows(const Module* module) {
    std::vector<int> rows;
    if (!module) return rows;
    xmp_module_info info;
    xmp_get_module_info(module->ctx, &info);
    if (!info.mod) return rows;
    const xmp_module& m = *info.mod;
    for (int i = 0; i < m.len; ++i) {
        const int pattern = m.xxo[i];
        // An order that names no existing pattern still gets an entry, 0, so that the index stays
        // the order number: orders 0, 200, 1 over two patterns of 64 rows give 64, 0, 64.
        rows.push_back(pattern >= 0 && pattern < m.pat && m.xxp[pattern] ? m.xxp[pattern]->rows : 0);
    }
    return rows;
}

ModuleRenderer::ModuleRenderer(const char* file_name, int sample_rate, bool loop)
    : loop_(loop), events_(sample_rate) {
    module_ = read_module(file_name);
    if (!module_) return;
    // Set before start, so that the destructor also releases a module that loaded but would not
    // play.
    owned_ = true;
    if (!start(sample_rate))
        fail(kErrorModuleFormat, std::string("cannot play module '") + file_name + "' at this sample rate");
}

ModuleRenderer::ModuleRenderer(Module& module, int sample_rate, bool loop)
    : module_(&module), loop_(loop), events_(sample_rate) {
    start(sample_rate);
}

ModuleRenderer::~ModuleRenderer() {
    if (started_) xmp_end_player(module_->ctx);
    if (owned_) release_module(module_);
}

bool ModuleRenderer::start(int sample_rate) {
    // Format 0 is libxmp's interleaved signed 16-bit stereo; the 4 bytes a frame used in render
    // and next_tick rest on it.
    started_ = xmp_start_player(module_->ctx, sample_rate, 0) == 0;
    return started_;
}

void ModuleRenderer::set_volume(int volume64) {
    if (volume64 < 0) volume64 = 0;
    if (volume64 > 64) volume64 = 64;
    // libxmp counts to 100: 64 gives 100, 32 gives 50, and 1 is cut down to 1.
    if (started_) xmp_set_player(module_->ctx, XMP_PLAYER_VOLUME, volume64 * 100 / 64);
}

void ModuleRenderer::set_amplification(int percent) { amp_ = percent < 0 ? 0 : percent; }

// A tick may span several calls. With ticks of 882 frames, a call for 1000 takes one whole tick
// and 118 frames of the next, and the following call goes on with the 764 left. The return value
// counts song frames only.
int ModuleRenderer::render(int16_t* out, int frames, PlayStatus* at_start) {
    if (!started_ || frames <= 0) {
        if (at_start) *at_start = PlayStatus{0, 0, 0, 0};
        return 0;
    }
    const uint64_t first = cursor_;
    int done = 0;
    while (done < frames) {
        if (tick_used_ >= tick_frames_ && !next_tick()) break;
        int n = frames - done;
        if (n > tick_frames_ - tick_used_) n = tick_frames_ - tick_used_;
        copy_scaled(out + 2 * done, tick_ + 2 * tick_used_, n);
        tick_used_ += n;
        done += n;
        cursor_ += uint64_t(n);
    }
    if (done < frames) {
        std::memset(out + 2 * done, 0, size_t(frames - done) * 4);
        // The silence counts too, so that cursor_ keeps step with what the output was given.
        cursor_ += uint64_t(frames - done);
    }
    // Asked only now, since the tick that holds `first` may have been marked in the loop above.
    if (at_start) *at_start = history_.at(first);
    return done;
}

// Goes on from `order` and `row` at the next tick; what is left of the
// current tick is dropped and the position history starts again, so that it
// tells the new place at once, before the next tick is mixed.
bool ModuleRenderer::seek(unsigned order, unsigned row) {
    if (!started_) return false;
    xmp_module_info info;
    xmp_get_module_info(module_->ctx, &info);
    if (!info.mod || order >= unsigned(info.mod->len)) return false;
    xmp_set_position(module_->ctx, int(order));
    if (row > 0) xmp_set_row(module_->ctx, int(row));
    // With both at 0, render's next round finds the tick used up and calls next_tick. cursor_ is
    // not set back: it counts output, not song time.
    tick_frames_ = tick_used_ = 0;
    ended_ = false;
    history_.restart(cursor_, PlayStatus{order, unsigned(info.mod->xxo[order]), row, 0});
    events_.restart();
    if (module_->has_cells) {
        // The notes go in after the restart, each with its age in frames, so that the events at
        // the new place know what straight play would have left there.
        const kestrin::xm::NotesBefore before = kestrin::xm::notes_before(module_->cells, events_.rate(), order, row);
        events_.prime(before.notes.data(), before.frames_before.data(), int(before.notes.size()), before.instruments,
                      cursor_);
    }
    return true;
}

bool ModuleRenderer::next_tick() {
    if (ended_) return false;
    // A few empty ticks are tolerated; an endless run of them is an end.
    for (int tries = 0; tries < 16; ++tries) {
        // Anything but 0 is taken as the end, be it the end of the song or an error.
        if (xmp_play_frame(module_->ctx) != 0) break;
        xmp_frame_info fi;
        xmp_get_frame_info(module_->ctx, &fi);
        // The tick that begins the song again is already mixed here, but it is not handed out.
        if (!loop_ && fi.loop_count > 0) break;
        if (fi.buffer_size <= 0 || !fi.buffer) continue;
        // The buffer is libxmp's own and is overwritten by the next xmp_play_frame, so a tick must
        // be used up or dropped before another is asked for.
        tick_ = static_cast<const int16_t*>(fi.buffer);
        tick_frames_ = fi.buffer_size / 4;
        tick_used_ = 0;
        history_.mark(cursor_, PlayStatus{unsigned(fi.pos), unsigned(fi.pattern), unsigned(fi.row), 0});
        // Comes after tick_frames_ is set, which it reads along with cursor_.
        record_tick(&fi);
        return true;
    }
    // Stays set until a seek clears it, so later calls to render give silence without asking
    // libxmp.
    ended_ = true;
    tick_frames_ = tick_used_ = 0;
    return false;
}

// libxmp's channel volume counts 0 ... 64 with the global volume in it; the
// events take it out. Its tick counts on through a pattern delay's repeats.
void ModuleRenderer::record_tick(const void* frame_info) {
    const xmp_frame_info& fi = *static_cast<const xmp_frame_info*>(frame_info);
    TickEvents t;
    t.frame = cursor_;
    t.frames = uint32_t(tick_frames_);
    t.order = uint32_t(fi.pos);
    t.row = uint32_t(fi.row);
    t.rows = uint32_t(fi.num_rows);
    // At least 1, as the modulo below divides by it. At speed 6, frame 7 of a delayed row is tick
    // 1 again.
    const int speed = fi.speed > 0 ? fi.speed : 1;
    t.tick = uint16_t(fi.frame % speed);
    t.speed = uint16_t(speed);
    t.global = uint8_t(fi.volume < 0 ? 0 : fi.volume > 64 ? 64 : fi.volume);
    const kestrin::xm::Module& m = module_->cells;
    const int channels = module_->has_cells ? m.channels : 0;
    t.channels = uint8_t(channels < kEventChannels ? channels : kEventChannels);
    for (int c = 0; c < t.channels; ++c) {
        // A channel volume of 24 under a global volume of 32 gives 0.75. A global volume of 0
        // gives 0 instead of a division by zero.
        const double v = fi.volume > 0 ? double(fi.channel_info[c].volume) * 64.0 / fi.volume / 64.0 : 0;
        t.volume[c] = float(v > 1 ? 1 : v);
    }
    EventCell cells[kEventChannels];
    bool have_row = false;
    if (module_->has_cells && fi.pos >= 0 && size_t(fi.pos) < m.orders.size()) {
        const size_t pattern = m.orders[size_t(fi.pos)];
        if (pattern < m.patterns.size()) {
            const kestrin::xm::Pattern& p = m.patterns[pattern];
            // Cells lie row after row, m.channels to a row, so the step is the full channel count
            // even where t.channels is capped at kEventChannels.
            const size_t at = size_t(fi.row) * size_t(m.channels);
            if (at + size_t(m.channels) <= p.cells.size()) {
                have_row = true;
                for (int c = 0; c < t.channels; ++c) {
                    const kestrin::xm::Cell& cell = p.cells[at + size_t(c)];
                    cells[c] = EventCell{cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
                }
            }
        }
    }
    // The last argument is true only in a row's first pass: at speed 6 for frames 0 to 5, no
    // longer for the repeats of a pattern delay.
    events_.begin_tick(t, have_row ? cells : nullptr, fi.frame < speed);
}

void ModuleRenderer::copy_scaled(int16_t* dst, const int16_t* src, int frames) const {
    const int n = 2 * frames;
    if (amp_ == 100) {
        std::memcpy(dst, src, size_t(n) * 2);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Scaled as int and then clamped, so that loud samples do not wrap: at 150 percent 30000
        // becomes 45000 and is held at 32767.
        int v = int(src[i]) * amp_ / 100;
        dst[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

}  // namespace kit::music
