/*
 * Renders a module tick by tick into 16-bit stereo while logging where the song is and what each
 * tick plays. Everything is dated by cursor_, which advances with every frame put out, silence
 * included, and is not moved by a seek. A tick is recorded once, when cursor_ meets
 * next_tick_frame_, before its frames are rendered, since finishing a tick takes the player to the
 * next. A seek walks a second player, without mixing, from the song's start to collect the earlier
 * notes and primes events_ with them.
 */
#include "kit/xm/xm_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kestrin::xm {

XmRenderer::XmRenderer(const Module& module, int rate, bool loop)
    : module_(module), player_(module, rate), loop_(loop), events_(rate) {}

// Must be called at a tick's first frame, because the frames left are then the whole tick's
// length. The player's order must index module.orders.
void record_tick(const Player& player, const Module& module, uint64_t frame, kit::music::SongEvents& events) {
    const Position p = player.position();
    const Player::HeardTick& h = player.heard_tick();
    const uint8_t pattern = module.orders[size_t(p.order)];
    kit::music::TickEvents t;
    t.frame = frame;
    t.frames = uint32_t(player.frames_left_in_tick());
    t.order = uint32_t(p.order);
    t.row = uint32_t(p.row);
    // An order may name a pattern the module does not hold; it is reported as 64 rows long.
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

// Returns an empty result when the first pass never plays the place asked for. The cost grows with
// how far into the song that place lies.
NotesBefore notes_before(const Module& module, int rate, unsigned order, unsigned row) {
    NotesBefore out;
    if (order >= module.orders.size()) return out;
    Player player(module, rate);
    auto events = std::make_unique<kit::music::SongEvents>(rate);
    std::vector<kit::music::NoteEvent> heard;
    // The first pass as straight play goes: it ends on entering an order at
    // a row already played, or after an hour.
    std::vector<std::vector<bool>> played(module.orders.size(), std::vector<bool>(256));
    int last_order = -1;
    uint64_t frame = 0;
    bool reached = false;
    for (const uint64_t hour = uint64_t(rate) * 3600; frame < hour && player.loops() == 0;) {
        const Position at = player.position();
        if (at.order < 0 || size_t(at.order) >= played.size() || at.row < 0 || at.row > 255) break;
        if (unsigned(at.order) == order && unsigned(at.row) == row && player.heard_tick().tick == 0) {
            reached = true;
            break;
        }
        // Only entering another order can end the walk here, so rows repeated within one order do
        // not stop it; the hour's limit bounds those.
        if (at.order != last_order && played[size_t(at.order)][size_t(at.row)]) break;
        played[size_t(at.order)][size_t(at.row)] = true;
        last_order = at.order;
        const uint64_t first = events->note_count();
        record_tick(player, module, frame, *events);
        for (uint64_t s = first; s < events->note_count(); ++s) heard.push_back(events->note(s));
        // At least one frame is counted per tick, so the hour's limit is always reached in the
        // end.
        frame += uint64_t(std::max(1, player.frames_left_in_tick()));
        player.skip_tick();
    }
    if (!reached) return out;
    // Keep a note only where it is still the newest of its kind.
    std::vector<bool> keep(heard.size());
    // Notes are visited oldest first, so each slot ends with the newest on its channel: overall,
    // per instrument and per note. If a channel plays instrument 1 note 40, instrument 2 note 40,
    // then instrument 2 note 41, all three stay; a further instrument 1 note 40 displaces the
    // first two.
    std::vector<int> any(kit::music::kEventChannels, -1);
    std::vector<int> by_ins(size_t(kit::music::kEventChannels) * (kit::music::kEventInstruments + 1), -1);
    std::vector<int> by_note(size_t(kit::music::kEventChannels) * (kit::music::kEventNotes + 1), -1);
    for (size_t i = 0; i < heard.size(); ++i) {
        const kit::music::NoteEvent& n = heard[i];
        any[n.channel] = int(i);
        by_ins[size_t(n.channel) * (kit::music::kEventInstruments + 1) + n.instrument] = int(i);
        by_note[size_t(n.channel) * (kit::music::kEventNotes + 1) + n.note] = int(i);
    }
    for (const std::vector<int>* table : {&any, &by_ins, &by_note})
        for (int i : *table)
            if (i >= 0) keep[size_t(i)] = true;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (!keep[i]) continue;
        out.notes.push_back(heard[i]);
        // Ages count back from the start of the target row: a note at frame 1000 with the row at
        // 5000 gives 4000.
        out.frames_before.push_back(frame - uint64_t(heard[i].frame));
    }
    for (int c = 0; c < kit::music::kEventChannels; ++c) out.instruments[c] = events->channel_instrument(c);
    return out;
}

void XmRenderer::record_tick() {
    kestrin::xm::record_tick(player_, module_, cursor_, events_);
    next_tick_frame_ = cursor_ + uint64_t(player_.frames_left_in_tick());
}

kit::music::PlayStatus XmRenderer::status() const {
    const Position p = player_.position();
    return kit::music::PlayStatus{unsigned(p.order), module_.orders[size_t(p.order)], unsigned(p.row), 0};
}

// Once set, ended_ holds until a seek clears it.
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
        // Read before rendering, as finishing the tick may raise the count again for the tick
        // after next.
        const int next_tick_loop = player_.loops();
        player_.render(out + 2 * size_t(done), size_t(n));
        if (n == left) tick_loop_ = next_tick_loop;
        done += n;
        cursor_ += uint64_t(n);
    }
    // The next frame's position is known already: an output that has
    // everything rendered played (nothing queued) hears it next.
    if (!past_end()) history_.mark(cursor_, status());
    // The rest is silence at four bytes a frame; the return value counts only the song's frames.
    if (done < frames) {
        std::memset(out + 2 * size_t(done), 0, size_t(frames - done) * 4);
        cursor_ += uint64_t(frames - done);
    }
    if (at_start) *at_start = history_.at(first);
    return done;
}

bool XmRenderer::seek(unsigned order, unsigned row) {
    if (order >= module_.orders.size() || row > 0xFFFFu) return false;
    const int loops_before = player_.loops();
    if (!player_.seek(int(order), int(row))) return false;
    // Equal counts put the new place before the end. The count from before the seek is used
    // because the player may already have counted a wrap while taking up the new tick.
    tick_loop_ = last_loop_ = loops_before;
    ended_ = false;
    history_.restart(cursor_, status());
    events_.restart();
    const NotesBefore before = notes_before(module_, events_.rate(), order, row);
    events_.prime(before.notes.data(), before.frames_before.data(), int(before.notes.size()), before.instruments, cursor_);
    // Makes the next render() record the tick landed on.
    next_tick_frame_ = cursor_;
    return true;
}

}  // namespace kestrin::xm
