// The scene script's part of `kestrin-dat check`: every mistake that can be
// found in one run, each placed as "file:line: section 'label': message".
// The checker's jobs are in the files script_checker.h lists.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "libraries/format_files/archive_file.h"
#include "libraries/diagnostics/archive_check.h"
#include "libraries/diagnostics/diagnostics.h"

namespace tool {

struct ScriptFindings {
    std::vector<diagnostics::Finding> findings;  // in the order found, each once
    EntryUses uses;                              // archive entries the script names, for the entry checks
    std::vector<SceneStart> timeline;  // with a song: where each scene starts
};

// Reads the seven scene sections of `script` (whose text is `text`) with the
// engine's loader, looks at every statement (static pass), then builds each
// scene with the engine (headless) and adds the first engine error of each
// scene that the static pass did not already report at its line. The cues
// (section cues.plg) are read as the engine reads them. The song at `module`
// tells which scenes are ever shown, and where each starts when there are
// cues.
ScriptFindings check_script(const DatFile& dat, const std::string& script, const std::string& text,
                            const std::string& module);

}  // namespace tool
