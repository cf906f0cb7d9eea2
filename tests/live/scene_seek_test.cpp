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
    for (int scene = 2; scene < 7; ++scene) EXPECT_EQ(scene_start(scene, short_song).order, -1) << scene;
    EXPECT_EQ(scene_start(0, {}).order, -1);
}

}  // namespace
