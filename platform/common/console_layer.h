// The console layer (the PTC_* functions of base/platform.h) is one for
// every platform: platform/common/video.cpp holds its format and palette and
// drives the program's console through the console kit's bases
// (kit/console_kit.h). A platform gives it the kit by linking this function,
// once per program.
#pragma once

#include "kit/console_kit.h"

// The program's console, constructed before the program's main work and
// destroyed at its exit (closing it).
kit::BaseConsole& kit_console();

// Extras for a player built around the show (the live player).
// Keys for which `take` returns true are handed to it and never reach the
// show; null hands every key to the show.
void console_key_filter(bool (*take)(int code));
// While kept, the console stays open across shows: closing it does nothing
// and opening it again reuses the open one.
void console_keep_open(bool keep);
