/*
 * Checks two ways of finding a place in a song: scene_start looks up the first order and row that
 * show a scene, and start_place turns a wanted scene or order into a place or an error text. Both
 * take the song as one row count per order, so no module is loaded. Order -1 means "never reached"
 * from scene_start but "no seek needed" from start_place.
 */
#include "platform/live/scene_seek.h"

#include <gtest/gtest.h>

#include "platform/common/scene_table.h"

namespace {

TEST(SceneStart, FirstPlaceOfEachSceneInSongOrder) {
    const std::vector<int> rows64(16, 64);
    // Scene starts of a song of sixteen 64-row orders, from the scene table.
    const SongPlace expected[7] = {{0, 0}, {2, 26}, {5, 0}, {6, 22}, {9, 30}, {12, 0}, {14, 30}};
    for (int scene = 0; scene < 7; ++scene) {
        const SongPlace p = scene_start(scene, rows64);
        EXPECT_EQ(p.order, expected[scene].order) << "scene " << scene;
        EXPECT_EQ(p.row, expected[scene].row) << "scene " << scene;
        // Round trip: scene 3 starts at order 6, row 22, and the scene table must map that place
        // back to 3.
        EXPECT_EQ(music_scene_index(unsigned(p.order), unsigned(p.row)), scene);
    }
}

TEST(SceneStart, ShortPatternsAndShortSongs) {
    // Order 2 has 16 rows, so scene 1 (rows past 25) starts at order 3.
    std::vector<int> rows(16, 64);
    rows[2] = 16;
    EXPECT_EQ(scene_start(1, rows).order, 3);
    EXPECT_EQ(scene_start(1, rows).row, 26);
    // A song of five orders never reaches scenes 2 to 6.
    const std::vector<int> short_song(5, 64);
    EXPECT_EQ(scene_start(1, short_song).order, 2);
    // Scene 2 would start at order 5, one past the last order, 4.
    for (int scene = 2; scene < 7; ++scene) EXPECT_EQ(scene_start(scene, short_song).order, -1) << scene;
    EXPECT_EQ(scene_start(0, {}).order, -1);
}

TEST(StartPlace, RefusesAStartTheSongNeverReaches) {
    const std::vector<int> rows17(17, 64), rows5(5, 64);
    struct Case {
        int scene, order;
        const std::vector<int>& rows;
        SongPlace place;  // order -1: no seek
        std::string error;
    } const cases[] = {
        {0, -1, rows17, {-1, 0}, ""},
        {0, 0, rows17, {0, 0}, ""},
        {0, 16, rows17, {16, 0}, ""},
        {0, 17, rows17, {}, "the song's first pass never plays order 17"},
        {0, 200, rows17, {}, "the song's first pass never plays order 200"},
        {4, -1, rows17, {6, 22}, ""},
        {2, -1, rows5, {2, 26}, ""},
        {3, -1, rows5, {}, "the song's first pass never shows scene 3"},
        {1, -1, {}, {}, "the song's first pass never shows scene 1"},
    };
    for (const Case& c : cases) {
        SongPlace p;
        std::string error;
        // An order of 0 or more gives row 0 of that order; -1 leaves the choice to the scene, so
        // scene 4 gives order 6, row 22.
        const bool ok = start_place(c.scene, c.order, c.rows, p, error);
        EXPECT_EQ(ok, c.error.empty()) << c.scene << " " << c.order;
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(p.order, c.place.order) << c.scene << " " << c.order;
            EXPECT_EQ(p.row, c.place.row) << c.scene << " " << c.order;
        }
    }
}

}  // namespace
