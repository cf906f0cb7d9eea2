// The scene script's names the engine reads by: the seven scenes' sections,
// scene 1 in b0.plg to scene 7 in b6.plg, and how deep sections may include
// one another. The driver and loader build by them; the checker and the
// graphs read the same script by them.
#pragma once

#include <cstddef>

inline constexpr const char* kSceneSections[7] = {"b0.plg", "b1.plg", "b2.plg", "b3.plg",
                                                  "b4.plg", "b5.plg", "b6.plg"};

// Sections included inside one another this deep are refused by the loader.
inline constexpr size_t kIncludeDepthMax = 64;
