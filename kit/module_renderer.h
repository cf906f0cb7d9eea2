// A song rendered into memory, no device involved: the one thing every sound
// output plays (an audio device's callback, a playback thread, a capture's
// lockstep WAV). Renderers tell where in the song each rendered frame lies,
// so an output can report the position being heard rather than the one being
// mixed.
#pragma once

#include <cstdint>

#include "kit/song_events.h"

namespace kit::music {

struct PlayStatus {
    unsigned position;  // the order: index into the song's order list (the play-status record's name)
    unsigned pattern;
    unsigned row;
    int sync;           // not used by these players; always 0
};

// 16-bit signed stereo, interleaved.
class Renderer {
public:
    virtual ~Renderer() = default;
    // Renders `frames` stereo frames into `out` (2 × frames samples); returns the frames
    // that carry music (the rest silence: a song that does not loop has ended).
    // `at_start`, if given, receives the song position of the first rendered frame.
    virtual int render(int16_t* out, int frames, PlayStatus* at_start = nullptr) = 0;
    // Goes on from order `order`, row `row`; false (nothing changed) outside the song.
    virtual bool seek(unsigned order, unsigned row) = 0;
    virtual uint64_t rendered() const = 0;   // frames rendered so far
    virtual bool ended() const = 0;
    // The song position of rendered frame `frame`, as far back as the renderer
    // remembers (older frames get the oldest position kept; later ones the
    // newest).
    virtual PlayStatus position_at(uint64_t frame) const = 0;
    // The notes, volumes and ticks of the frames rendered lately
    // (kit/song_events.h); null from a renderer that tells none.
    virtual const SongEvents* events() const { return nullptr; }
};

}  // namespace kit::music
