#include "libraries/song/song_reach.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/xm/xm_player.h"
#include "kit/xm/xm_renderer.h"
#include "libraries/files/input_file.h"

namespace tool {

namespace {

// Plays `module`'s first pass at `rate` without mixing it, calling
// `tick(player, frames)` before each tick with the frames played so far.
template <typename Tick>
void first_pass(const kestrin::xm::Module& module, int rate, Tick tick) {
    if (module.orders.empty()) return;
    kestrin::xm::Player player(module, rate);
    // Rows played, by order; entering an order at a row already played (a
    // jump back) ends the pass, while a pattern loop inside an order does not.
    std::vector<std::array<bool, 256>> played(module.orders.size());
    int order = -1;
    const uint64_t hour = uint64_t(rate) * 3600;
    for (uint64_t frames = 0; frames < hour && player.loops() == 0;) {
        const kestrin::xm::Position at = player.position();
        if (at.order < 0 || size_t(at.order) >= played.size() || at.row < 0 || at.row > 255) break;
        bool& row_played = played[size_t(at.order)][size_t(at.row)];
        if (at.order != order && row_played) break;
        row_played = true;
        order = at.order;
        tick(player, frames);
        // Only the timing and the cells count here, so the tick is not mixed.
        frames += uint64_t(player.frames_left_in_tick());
        player.skip_tick();
    }
}

// One place the walk plays, at its time.
struct Played {
    int order, row;
    int64_t time;
};

// What decides when the song plays each row: its speed, tempo, restart,
// channels and orders, and every cell of its patterns (the instruments and
// samples only sound).
std::string timing_key(const kestrin::xm::Module& module, int rate) {
    std::string key;
    const auto put = [&key](const void* data, size_t size) { key.append(static_cast<const char*>(data), size); };
    const int head[] = {rate, module.channels, module.restart, module.speed, module.tempo, module.linear_periods ? 1 : 0,
                        int(module.orders.size()), int(module.patterns.size())};
    put(head, sizeof head);
    put(module.orders.data(), module.orders.size());
    for (const kestrin::xm::Pattern& p : module.patterns) {
        const int rows[] = {p.rows, int(p.cells.size())};
        put(rows, sizeof rows);
        for (const kestrin::xm::Cell& c : p.cells) {
            const uint8_t cell[] = {c.note, c.instrument, c.volume, c.effect, c.param};
            put(cell, sizeof cell);
        }
    }
    return key;
}

// The last song's first pass: every place it plays, at its time, and every
// note it starts. The studio and kestrin-live judge one song again at every
// edit of the script, where only the cues change, so the walk is kept for
// the song it was taken of, by its timing key.
struct Walk {
    std::vector<Played> places;
    std::vector<SongNote> notes;
};

Walk walk_of(const kestrin::xm::Module& module, int rate) {
    static std::mutex lock;
    static std::string walked_key;
    static Walk walked;
    std::string key = timing_key(module, rate);
    {
        std::lock_guard<std::mutex> hold(lock);
        if (key == walked_key) return walked;
    }
    Walk walk;
    auto events = std::make_unique<kit::music::SongEvents>(rate);
    uint64_t next = 0;
    first_pass(module, rate, [&](const kestrin::xm::Player& player, uint64_t frames) {
        walk.places.push_back({player.position().order, player.position().row, int64_t(frames)});
        kestrin::xm::record_tick(player, module, frames, *events);
        for (; next < events->note_count(); ++next) {
            const kit::music::NoteEvent& n = events->note(next);
            walk.notes.push_back(SongNote{int(n.order), int(n.row), n.channel + 1, n.instrument, n.note});
        }
    });
    std::lock_guard<std::mutex> hold(lock);
    walked_key = std::move(key);
    walked = walk;
    return walk;
}

}  // namespace

SongPath song_path(const kestrin::xm::Module& module, const SceneTable& table, int rate) {
    SongPath path(table);
    for (const Played& p : walk_of(module, rate).places) path.play(p.order, p.row, p.time);
    return path;
}

std::vector<SongNote> song_notes(const kestrin::xm::Module& module, int rate) { return walk_of(module, rate).notes; }

std::array<bool, 7> scenes_in_one_pass(const kestrin::xm::Module& module, const SceneTable& table) {
    return song_path(module, table).scenes_shown();
}

bool load_song(const std::string& path, kestrin::xm::Module& module, std::string& reason) {
    std::vector<uint8_t> bytes;
    if (!files::read_regular_file(path, &bytes, &reason)) {
        reason.erase(0, path.size() + 2);  // "PATH: " before the system's words
        return false;
    }
    return kestrin::xm::load_module(bytes.data(), bytes.size(), module, reason);
}

}  // namespace tool
