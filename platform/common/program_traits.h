// The traits of the two programs, for the platform layers that run the core
// as one of them (engine/platform.h declares what each trait means).
#pragma once

#include "engine/platform.h"

extern const PlatformTraits kLinuxTraits;  // kestrin-x11 and the tools that play as it
extern const PlatformTraits kWin32Traits;  // the Win32 program
