// The video layer's state and its two pure steps (palette build, key
// translation), exposed for the programs that share this layer and for tests.
// This layer calls the console layer (PTC_*) only; it holds no kit object.
#pragma once

#include <cstdint>

extern int video_Set;             // 1 while the display is open
extern uint32_t video_Pal[256];   // packed colours last built
extern int caps;                  // shift mode: 0 off, 1 just on, 2 on and used
extern uint8_t shift[256];        // shifted form by engine key code, 0 for none

// Builds packed 0x00RRGGBB colours from a 6-bit palette table and a shade.
void video_BuildPal(uint32_t out[256], const uint8_t* palette, int shade);
// Turns a console key code into the engine's key code (0 stays 0).
int video_TranslateKey(int code);
// Fills the shift table (done by the first video_Init).
void video_FillShift();
