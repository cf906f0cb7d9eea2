// The platform's answer to MUSIC_query from the song as last heard: one
// for every music layer (players, capture, the page).
#pragma once

#include "engine/platform.h"
#include "kit/song_events.h"

inline double music_answer(const kit::music::HeardSong& heard, const MusicQuery& q) {
    switch (q.kind) {
        case MusicQuery::kSinceNote: return heard.since_note(q.channel, q.instrument, q.note);
        case MusicQuery::kVolume: return heard.volume(q.channel);
        case MusicQuery::kGlobal: return heard.global_volume();
        case MusicQuery::kBeat: return heard.beat(q.rows);
    }
    return 0;
}

// The answer where no song plays.
inline double music_silence(const MusicQuery& q) { return q.kind == MusicQuery::kSinceNote ? -1 : 0; }
