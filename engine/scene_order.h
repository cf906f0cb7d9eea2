// The show only moves forward: a scene offered while another is shown (by
// the song's place, or by a start part-way into the song) is taken only when
// it lies ahead. The driver, the capture's start and the song's path all
// follow this one rule, on scene indices 0 ... 6.
#pragma once

constexpr bool scene_lies_ahead(int shown, int offered) { return offered > shown; }

// The scene shown once `offered` has been offered while `shown` was.
constexpr int scene_after(int shown, int offered) { return scene_lies_ahead(shown, offered) ? offered : shown; }
