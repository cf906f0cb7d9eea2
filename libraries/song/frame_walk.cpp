/*
 * Renders the song one frame at a time into a scratch buffer and feeds each frame's position to a
 * local SongPath, asking `wanted` only about the steps that path adds.
 */
#include "libraries/song/frame_walk.h"

#include <vector>

namespace song_frames {

std::optional<SongPath::Step> first_frame_where(kit::music::Renderer& pass, const SceneTable& table, int fps,
                                                int rate, const std::function<bool(const SongPath::Step&)>& wanted) {
    std::vector<int16_t> buffer;
    SongPath path(table);
    for (int64_t n = 0; !pass.ended() && n < int64_t(fps) * 3600; ++n) {
        // Two values per sample: 44100 at 60 fps gives 735 samples, so 1470 values.
        buffer.resize(size_t(samples_in_frame(n, fps, rate)) * 2);
        kit::music::PlayStatus at{0, 0, 0, 0};
        pass.render(buffer.data(), int(buffer.size() / 2), &at);
        const size_t known = path.steps().size();
        path.play(int(at.position), int(at.row), n);
        // An unchanged count means a repeated or negative place, which play drops.
        if (path.steps().size() == known) continue;
        if (wanted(path.steps().back())) return path.steps().back();
    }
    return std::nullopt;
}

}  // namespace song_frames
