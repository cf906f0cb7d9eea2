/*
 * Keeps a song's places in the order they are first played, each with a scene worked out from the
 * step before it and the table. The lookups scan those steps from the front, so the earliest match
 * wins.
 */
#include "libraries/song/song_path.h"

#include "engine/scene_order.h"

void SongPath::play(int order, int row, int64_t time) {
    if (order < 0 || row < 0) return;  // no place in the song
    // Order and row share one key, the order in the upper 32 bits; a failed insert means the place
    // is already a step.
    if (!played_.insert(int64_t(order) << 32 | int64_t(row)).second) return;
    const int before = steps_.empty() ? 0 : steps_.back().scene;
    steps_.push_back(Step{order, row, time, scene_after(before, table_.index(unsigned(order), unsigned(row)))});
}

void SongPath::follow(const SceneTable& table) {
    table_ = table;
    int before = 0;
    // Each scene feeds the next, so the steps must be redone from the first one, starting at 0.
    for (Step& s : steps_) before = s.scene = scene_after(before, table_.index(unsigned(s.order), unsigned(s.row)));
}

// The pointer is into steps_, so a later play that adds a step may invalidate it.
const SongPath::Step* SongPath::first_in_order(int order) const {
    for (const Step& s : steps_)
        if (s.order == order) return &s;
    return nullptr;
}

const SongPath::Step* SongPath::first_showing(int scene) const {
    for (const Step& s : steps_)
        if (s.scene == scene) return &s;
    return nullptr;
}

std::array<bool, 7> SongPath::scenes_shown() const {
    std::array<bool, 7> shown{};
    for (const Step& s : steps_) shown[size_t(s.scene)] = true;
    return shown;
}

std::vector<SceneStart> scene_starts(const SongPath& path, int rate) {
    std::vector<SceneStart> starts;
    for (int scene = 0; scene < 7; ++scene) {
        SceneStart start;
        start.scene = scene;
        if (const SongPath::Step* at = path.first_showing(scene)) {
            start.shown = true;
            start.order = at->order;
            start.row = at->row;
            // Time 3000 at rate 2000 gives 1.5 seconds.
            start.seconds = double(at->time) / rate;
        }
        starts.push_back(start);
    }
    return starts;
}
