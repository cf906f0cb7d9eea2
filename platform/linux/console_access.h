// The Linux console layer's own extras, for a player built around the show
// (the live player): the SDL console itself (overlay and status texts, extra
// keys), and the common layer's key filter and kept console under the names
// the player calls.
#pragma once

#include "platform/common/console_layer.h"

namespace kit {
class Console;
}

kit::Console& linux_console();
inline void linux_key_filter(bool (*take)(int code)) { console_key_filter(take); }
inline void linux_keep_console(bool keep) { console_keep_open(keep); }
