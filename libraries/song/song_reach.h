// The song's first pass as the portable player plays it, and the scenes a
// production shows on it: the one source of the "scene never reached"
// warning for every tool, and of live's seeking.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kit/xm/xm_module.h"
#include "libraries/song/song_path.h"

namespace tool {

// The walk's own low rate: only positions matter, not sound, and every tick
// still lasts a few frames.
constexpr int kWalkRate = 2000;

// Plays `module` silently from its first order until the pass ends (the
// song runs past its last order, jumps back to a row it has played, or an
// hour of song time has gone), every row it plays in order, with scenes as
// `table` gives them. Step times are frames at `rate`: at kWalkRate they
// order the steps, nothing more; at the players' own rate they are the
// times the song plays them.
SongPath song_path(const kestrin::xm::Module& module, const SceneTable& table = SceneTable(), int rate = kWalkRate);

// The scenes 0 ... 6 that straight play shows on the first pass: the scene
// table only moves the show forward, so a scene the table gives after a
// higher one is not among them. A false entry is a scene never reached.
std::array<bool, 7> scenes_in_one_pass(const kestrin::xm::Module& module, const SceneTable& table = SceneTable());

// A note the song's first pass starts (by the rule of kit/song_events.h).
struct SongNote {
    int order = 0, row = 0;
    int channel = 0;     // 1-based
    int instrument = 0;  // 1-based; 0 when the channel has had none
    int note = 0;        // 1 ... 96 (1 = C-0)
};
// Every note started on the first pass, in the order played, walked at
// `rate` (a song_path at the same rate shares the walk).
std::vector<SongNote> song_notes(const kestrin::xm::Module& module, int rate = kWalkRate);

// Reads and parses the module file at `path`; on failure `reason` says why.
bool load_song(const std::string& path, kestrin::xm::Module& module, std::string& reason);

}  // namespace tool
