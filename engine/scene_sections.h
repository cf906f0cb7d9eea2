// The scene script's names the engine reads by: the seven scenes' sections,
// scene 1 in b0.plg to scene 7 in b6.plg, and how deep sections may include
// one another. The driver and loader build by them; the checker and the
// graphs read the same script by them.
//
// Inside the code a scene is its index 0 ... 6 (b0.plg ... b6.plg, the
// music's scene index); only where a person reads or types one (messages,
// the status line, F1 ... F7, --scene, the graphs' titles) is it numbered
// 1 ... 7, through the two helpers below.
#pragma once

#include <cstddef>

inline constexpr int kSceneCount = 7;

// The number a person reads for scene index `scene`, and the index of the
// number a person typed.
constexpr int scene_number(int scene) { return scene + 1; }
constexpr int scene_of_number(int number) { return number - 1; }

inline constexpr const char* kSceneSections[kSceneCount] = {"b0.plg", "b1.plg", "b2.plg", "b3.plg",
                                                  "b4.plg", "b5.plg", "b6.plg"};

// Sections included inside one another this deep are refused by the loader.
inline constexpr size_t kIncludeDepthMax = 64;
