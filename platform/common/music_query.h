// The platform's answer to MUSIC_query from the song as last heard: one
// for every music layer (players, capture, the page).
#pragma once

#include "base/platform.h"
#include "kit/song_events.h"

static_assert(int(MusicQuery::kSinceNote) == kit::music::HeardSong::kSinceNote &&
              int(MusicQuery::kVolume) == kit::music::HeardSong::kVolume &&
              int(MusicQuery::kGlobal) == kit::music::HeardSong::kGlobal &&
              int(MusicQuery::kBeat) == kit::music::HeardSong::kBeat);

inline double music_answer(const kit::music::HeardSong& heard, const MusicQuery& q) {
    return heard.answer(q.kind, q.channel, q.instrument, q.note, q.rows);
}

// The answer where no song plays.
inline double music_silence(const MusicQuery& q) { return kit::music::HeardSong::silence(q.kind); }
