// The song played one frame at a time, as the lockstep players play it
// (kestrin-capture and the page on a virtual clock, the studio): each frame
// takes the whole samples that fall in it, so that n frames hold exactly
// floor(n × rate / fps) samples and the song never drifts from the frames.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "kit/module_renderer.h"
#include "libraries/song/song_path.h"

namespace song_frames {

// The samples that frame `n` (from 0) holds at `fps` frames a second.
inline int samples_in_frame(int64_t n, int fps, int rate) {
    return int((uint64_t(n) + 1) * uint64_t(rate) / uint64_t(fps) - uint64_t(n) * uint64_t(rate) / uint64_t(fps));
}

// Plays `pass` from where it is, frame by frame, for an hour at most, with
// the path's times in frames and its scenes as `table` gives them; the
// first place played for the first time that `wanted` accepts, or none.
std::optional<SongPath::Step> first_frame_where(kit::music::Renderer& pass, const SceneTable& table, int fps,
                                                int rate, const std::function<bool(const SongPath::Step&)>& wanted);

}  // namespace song_frames
