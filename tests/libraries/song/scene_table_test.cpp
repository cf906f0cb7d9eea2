// The scene table: which scene the song's order and row stand for.
#include <gtest/gtest.h>

#include "libraries/song/scene_table.h"

namespace {

TEST(SceneTable, IndexForPositionAndRow) {
    const struct {
        unsigned position, row;
        int index;
    } cases[] = {
        {0, 0, 0},   {1, 63, 0},  {2, 25, 0},  {2, 26, 1},  {3, 10, 0},  {3, 30, 1},  {4, 63, 1},
        {5, 0, 2},   {6, 21, 2},  {6, 22, 3},  {8, 63, 3},  {9, 29, 3},  {9, 30, 4},  {11, 0, 2},
        {12, 0, 5},  {13, 63, 5}, {14, 29, 5}, {14, 30, 6}, {40, 63, 6}, {40, 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(music_scene_index(c.position, c.row), c.index) << "position " << c.position << " row " << c.row;
}

}  // namespace
