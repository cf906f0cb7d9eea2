// The traits of the two programs, for the platform layers that run the core
// as one of them (engine/platform.h declares what each trait means).
#pragma once

#include "engine/platform.h"

extern const PlatformTraits linux_traits;  // kestrin-x11 and the tools that play as it
extern const PlatformTraits win32_traits;  // the Win32 program
