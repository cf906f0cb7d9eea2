// The portable XM player as a song renderer: what a sound output plays when
// it has no libxmp (the Win32 BASS.DLL, a browser's audio callback).
#pragma once

#include <cstdint>
#include <vector>

#include "kit/heard_position.h"
#include "kit/module_renderer.h"
#include "kit/xm/xm_module.h"
#include "kit/xm/xm_player.h"

namespace kestrin::xm {

// Records the tick `player` renders next, from frame `frame` on, into
// `events`: its place, volumes and the notes it starts.
void record_tick(const Player& player, const Module& module, uint64_t frame, kit::music::SongEvents& events);

// What straight play has heard on reaching order `order`, row `row` for the
// first time: for every channel its newest note, its newest of each
// instrument and of each note (oldest first), how many frames at `rate`
// before that place each started, and the channels' instruments there.
// Empty when the song's first pass never reaches the place.
struct NotesBefore {
    std::vector<kit::music::NoteEvent> notes;
    std::vector<uint64_t> frames_before;
    uint8_t instruments[kit::music::kEventChannels] = {};
};
NotesBefore notes_before(const Module& module, int rate, unsigned order, unsigned row);

class XmRenderer : public kit::music::Renderer {
public:
    // `module` must outlive the renderer. A song that does not `loop` ends
    // where it would run back to its restart position.
    XmRenderer(const Module& module, int rate, bool loop);

    int render(int16_t* out, int frames, kit::music::PlayStatus* at_start = nullptr) override;
    bool seek(unsigned order, unsigned row) override;
    uint64_t rendered() const override { return cursor_; }
    bool ended() const override { return ended_; }
    kit::music::PlayStatus position_at(uint64_t frame) const override { return history_.at(frame); }
    const kit::music::SongEvents* events() const override { return &events_; }

private:
    kit::music::PlayStatus status() const;
    // The next frame would begin the song again, and it does not loop.
    bool past_end() const;
    // The tick about to be rendered, from cursor_ on.
    void record_tick();

    const Module& module_;
    Player player_;
    bool loop_;
    bool ended_ = false;
    uint64_t cursor_ = 0;
    // Loop count (Player::loops) the tick being rendered belongs to, and the
    // one a song that does not loop ends after.
    int tick_loop_ = 0;
    int last_loop_ = 0;
    kit::music::PositionHistory history_;
    kit::music::SongEvents events_;
    uint64_t next_tick_frame_ = 0;  // where the next tick begins
};

}  // namespace kestrin::xm
