#include "kit/xm/xm_renderer.h"

#include <algorithm>
#include <cstring>

namespace kestrin::xm {

XmRenderer::XmRenderer(const Module& module, int rate, bool loop)
    : module_(module), player_(module, rate), loop_(loop), events_(rate) {}

void record_tick(const Player& player, const Module& module, uint64_t frame, kit::music::SongEvents& events) {
    const Position p = player.position();
    const Player::HeardTick& h = player.heard_tick();
    const uint8_t pattern = module.orders[size_t(p.order)];
    kit::music::TickEvents t;
    t.frame = frame;
    t.frames = uint32_t(player.frames_left_in_tick());
    t.order = uint32_t(p.order);
    t.row = uint32_t(p.row);
    t.rows = pattern < module.patterns.size() ? uint32_t(module.patterns[pattern].rows) : 64;
    t.tick = uint16_t(h.tick);
    t.speed = uint16_t(h.speed);
    t.global = uint8_t(h.global_volume);
    t.channels = uint8_t(std::min(module.channels, kit::music::kEventChannels));
    for (int c = 0; c < t.channels; ++c) t.volume[c] = player.heard_volume(c);
    kit::music::EventCell cells[kit::music::kEventChannels];
    const Cell* row = player.heard_cells();
    if (row)
        for (int c = 0; c < t.channels; ++c)
            cells[c] = kit::music::EventCell{row[c].note, row[c].instrument, row[c].volume, row[c].effect, row[c].param};
    events.begin_tick(t, row ? cells : nullptr, h.first_play);
}

void XmRenderer::record_tick() {
    kestrin::xm::record_tick(player_, module_, cursor_, events_);
    next_tick_frame_ = cursor_ + uint64_t(player_.frames_left_in_tick());
}

kit::music::PlayStatus XmRenderer::status() const {
    const Position p = player_.position();
    return kit::music::PlayStatus{unsigned(p.order), module_.orders[size_t(p.order)], unsigned(p.row), 0};
}

bool XmRenderer::past_end() const { return ended_ || (!loop_ && tick_loop_ > last_loop_); }

int XmRenderer::render(int16_t* out, int frames, kit::music::PlayStatus* at_start) {
    if (frames <= 0) {
        if (at_start) *at_start = history_.at(cursor_);
        return 0;
    }
    const uint64_t first = cursor_;
    int done = 0;
    // Tick by tick, so that each tick's position is marked where it begins
    // and the end of a song that does not loop falls on its last tick.
    while (done < frames) {
        if (past_end()) {
            ended_ = true;
            break;
        }
        history_.mark(cursor_, status());
        if (cursor_ == next_tick_frame_) record_tick();
        const int left = player_.frames_left_in_tick();
        const int n = std::min(frames - done, left);
        const int next_tick_loop = player_.loops();
        player_.render(out + 2 * size_t(done), size_t(n));
        if (n == left) tick_loop_ = next_tick_loop;
        done += n;
        cursor_ += uint64_t(n);
    }
    // The next frame's position is known already: an output that has
    // everything rendered played (nothing queued) hears it next.
    if (!past_end()) history_.mark(cursor_, status());
    if (done < frames) {
        std::memset(out + 2 * size_t(done), 0, size_t(frames - done) * 4);
        cursor_ += uint64_t(frames - done);
    }
    if (at_start) *at_start = history_.at(first);
    return done;
}

bool XmRenderer::seek(unsigned position, unsigned row) {
    if (position >= module_.orders.size() || row > 0xFFFFu) return false;
    const int loops_before = player_.loops();
    if (!player_.seek(int(position), int(row))) return false;
    tick_loop_ = last_loop_ = loops_before;
    ended_ = false;
    history_.restart(cursor_, status());
    events_.restart();
    next_tick_frame_ = cursor_;
    return true;
}

}  // namespace kestrin::xm
