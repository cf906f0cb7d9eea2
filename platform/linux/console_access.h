// The Linux console layer's own extras, for a player built around the show
// (the live player): the console itself, and keys kept from the show.
#pragma once

namespace kit {
class Console;
}

kit::Console& linux_console();
// Keys for which `take` returns true are handed to it and never reach the
// show; null hands every key to the show.
void linux_key_filter(bool (*take)(int code));
// While kept, the console stays open across shows: closing it does nothing
// and opening it again reuses the open one.
void linux_keep_console(bool keep);
