// Which scenes a song shows when it is played once from its start: the
// check's warning for scenes a production can never reach.
#pragma once

#include <array>
#include <string>

#include "kit/xm/xm_module.h"

namespace tool {

// Plays `module` silently from its first order until the pass ends (the
// song runs past its last order, jumps back to a row it has played, or an
// hour of song time has gone) and marks each scene 0 ... 6 the scene table
// gives on the way.
std::array<bool, 7> scenes_in_one_pass(const kestrin::xm::Module& module);

// Reads and parses the module file at `path`; on failure `reason` says why.
bool load_song(const std::string& path, kestrin::xm::Module& module, std::string& reason);

}  // namespace tool
