// The path a song takes when it is played straight from its start, and the
// scene the show is in at each point of it under a scene table (the built-in
// one, or a production's cues). The show only ever moves forward, so the
// scene at a point is the highest scene the table has given anywhere on the
// way there, jumps and loops included, not the table's value at that point. Seeking, the scene keys and the warning for
// scenes a production never shows all read the scene from here.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "libraries/song/scene_table.h"

class SongPath {
public:
    // Scenes as `table` gives them.
    explicit SongPath(const SceneTable& table = SceneTable()) : table_(table) {}

    // A place the song plays for the first time on its path.
    struct Step {
        int order = 0;
        int row = 0;
        int64_t time = 0;  // when it is first played, in the caller's unit
        int scene = 0;     // the scene (0–6) straight play shows from here on
    };

    // The song plays `order`, `row` at `time` (places are given in the order
    // they are played, and times never go down). A place already played adds
    // nothing: the scene cannot move on where the table has been before.
    void play(int order, int row, int64_t time);
    // The same places with their scenes as `table` gives them: for a
    // production whose cues changed while its song stayed.
    void follow(const SceneTable& table);

    const std::vector<Step>& steps() const { return steps_; }
    // The first place in `order` that the path plays, or null when it never
    // plays that order.
    const Step* first_in_order(int order) const;
    // The first place where straight play shows `scene` (0–6), or null when
    // it never does.
    const Step* first_showing(int scene) const;
    // The scenes straight play shows somewhere on the path; a scene that is
    // false here is never on screen, whatever the table says about it.
    std::array<bool, 7> scenes_shown() const;

private:
    SceneTable table_;
    std::vector<Step> steps_;
    std::unordered_set<int64_t> played_;
};

// Where a scene starts on the song's first pass: the timeline of scene
// starts that kestrin-dat check prints and the studio draws.
struct SceneStart {
    int scene = 0;       // 0 ... 6
    bool shown = false;  // false: the first pass never shows it
    int order = 0, row = 0;
    double seconds = 0;  // from the song's start, as the players play it
};

// Every scene's start on `path`, whose times are in samples at `rate`.
std::vector<SceneStart> scene_starts(const SongPath& path, int rate);

