// The production's music: a 17-order song in A minor, built note by note.
#pragma once

#include "programs/nivale-gen/xm_writer.h"

namespace gen {

// Song timing, shared with the tests that predict scene starts.
constexpr int kSongSpeed = 6;    // ticks per row
constexpr int kSongBpm = 128;    // a tick lasts 2.5 / bpm seconds
constexpr int kSongRows = 64;    // rows of every pattern
constexpr int kSongOrders = 17;

XmSong make_song();

}  // namespace gen
