// The live player's seeking on the songs kestrin-capture's seeking is tested
// on: every place is on the song's first pass, with the scene straight play
// shows there, and a scene or order the pass never gets to is refused.
#include "libraries/song/scene_seek.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/seek_songs.h"
#include "libraries/song/song_reach.h"

namespace {

// The songs' paths by name, as the live player walks them.
std::map<std::string, SongPath> seek_paths() {
    std::map<std::string, SongPath> paths;
    for (const seek_songs::SeekSong& s : seek_songs::songs()) {
        const std::vector<uint8_t> bytes = gen::write_xm(s.song);
        kestrin::xm::Module module;
        std::string error;
        EXPECT_TRUE(kestrin::xm::load_module(bytes.data(), bytes.size(), module, error)) << error;
        paths[s.name] = tool::song_path(module);
    }
    return paths;
}

TEST(SceneSeek, AnOrderShowsTheSceneStraightPlayShowsThere) {
    const std::map<std::string, SongPath> paths = seek_paths();
    // By order: the highest scene on the way to the order's first row. The
    // table alone gives 0 0 0 0 0 2 2 2 2 2 2 2 5 5 5 5.
    const std::map<std::string, std::array<int, 16>> scenes = {
        {"straight", {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6}},
        {"ahead and back", {0, 6, 6, 6, 6, 6, 6, 6, 2, 3, 4, 4, 5, 5, 5, 6}},
    };
    for (const auto& [name, path] : paths) {
        SCOPED_TRACE(name);
        for (int order = 0; order < 16; ++order) {
            SongPlace p;
            std::string error;
            ASSERT_TRUE(order_place(path, order, p, error)) << order << ": " << error;
            EXPECT_EQ(p.order, order);
            EXPECT_EQ(p.row, 0) << order;
            EXPECT_EQ(p.scene, scenes.at(name)[size_t(order)]) << order;
        }
        SongPlace p;
        std::string error;
        EXPECT_FALSE(order_place(path, 16, p, error));
        EXPECT_EQ(error, "the song's first pass never plays order 16");
    }
}

TEST(SceneSeek, ASceneStartsWhereStraightPlayFirstShowsIt) {
    const std::map<std::string, SongPath> paths = seek_paths();
    struct Case {
        const char* song;
        int scene;
        SongPlace place;    // order -1: refused
        const char* error;  // when refused
    } const cases[] = {
        {"straight", 0, {0, 0, 0}, ""},
        {"straight", 1, {2, 26, 1}, ""},
        {"straight", 2, {5, 0, 2}, ""},
        {"straight", 3, {6, 22, 3}, ""},
        {"straight", 4, {9, 30, 4}, ""},
        {"straight", 5, {12, 0, 5}, ""},
        {"straight", 6, {14, 30, 6}, ""},
        {"ahead and back", 0, {0, 0, 0}, ""},
        // The table gives scene 1 at order 2, but only after scene 6.
        {"ahead and back", 1, {}, "the song's first pass never shows scene 2"},
        {"ahead and back", 2, {8, 0, 2}, ""},
        {"ahead and back", 3, {8, 22, 3}, ""},
        {"ahead and back", 6, {14, 30, 6}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.song) + " scene " + std::to_string(c.scene));
        SongPlace p;
        std::string error;
        EXPECT_EQ(scene_place(paths.at(c.song), c.scene, p, error), c.place.order >= 0);
        EXPECT_EQ(error, c.error);
        if (c.place.order < 0) continue;
        EXPECT_EQ(p.order, c.place.order);
        EXPECT_EQ(p.row, c.place.row);
        EXPECT_EQ(p.scene, c.scene);
    }
}

TEST(SceneSeek, StartOptionsGoWhereTheSongGets) {
    const std::map<std::string, SongPath> paths = seek_paths();
    const SongPath nothing;  // a song the player could not walk
    struct Case {
        const SongPath& path;
        int scene, order;  // the options (scene 0–6): -1 when not given
        SongPlace place;   // order -1: no seek
        std::string error;
    } const cases[] = {
        {paths.at("straight"), -1, -1, {}, ""},
        {paths.at("straight"), 3, -1, {6, 22, 3}, ""},
        {paths.at("straight"), -1, 7, {7, 0, 3}, ""},
        {paths.at("straight"), -1, 200, {}, "the song's first pass never plays order 200"},
        {paths.at("ahead and back"), -1, 3, {3, 0, 6}, ""},
        {paths.at("ahead and back"), 1, -1, {}, "the song's first pass never shows scene 2"},
        {nothing, -1, -1, {}, ""},
        {nothing, 0, -1, {}, "the song's first pass never shows scene 1"},
        {nothing, -1, 0, {}, "the song's first pass never plays order 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scene) + " " + std::to_string(c.order));
        SongPlace p;
        std::string error;
        EXPECT_EQ(start_place(c.path, c.scene, c.order, p, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(p.order, c.place.order);
        EXPECT_EQ(p.row, c.place.row);
        EXPECT_EQ(p.scene, c.place.scene);
    }
}

}  // namespace
