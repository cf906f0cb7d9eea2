// The main driver: globals shared with the plug-ins and the show itself.
#pragma once

#include <cstdint>

class Script;
class PlugIn;

extern Script* Scripts[256];
extern PlugIn* Outputs[256];
extern uint8_t plg_KeyMap[256];
extern int plg_Shade;
extern float plg_Time;
extern float plg_Freq;

// Runs the whole show; returns the exit status (0 after Escape). An error
// comes back as a plg_Error (engine/error.h) with the scenes freed, for the
// program's driver to report.
int plg_Main();
