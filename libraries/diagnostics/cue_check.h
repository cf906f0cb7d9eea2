// The cues' part of kestrin-dat check: the engine's own reading of the cues
// section with each of its problems as a finding, the cues that stand at a
// place the song does not have, and where each scene starts on the song's
// first pass.
#pragma once

#include <string>
#include <vector>

#include "engine/scene_cues.h"
#include "kit/xm/xm_module.h"
#include "libraries/song/song_path.h"
#include "libraries/diagnostics/diagnostics.h"

class ScriptText;

namespace tool {

// The rate the players mix at: walked at it, the pass's times are theirs.
constexpr int kPlayerRate = 44100;

struct Cues {
    CueReading reading;
    SceneTable table;  // the cues read whole; the built-in table without a cues section
};

// Reads the cues of the script `script`, whose text is `text`; each problem
// is added to `findings`.
Cues read_cues(ScriptText& text, const std::string& script, std::vector<diagnostics::Finding>& findings);

// The song's first pass with the scenes the cues give. A cue at an order
// past the song's end, or at a row its order's pattern does not have, is
// added to `findings`; `timeline` gets every scene's start (by the cues, or
// the built-in table without them), times as the players play the song.
SongPath cue_song_path(const Cues& cues, const kestrin::xm::Module& song, const std::string& script,
                       std::vector<diagnostics::Finding>& findings, std::vector<SceneStart>& timeline);

// Why scene `scene` (0 ... 6) never shows on the song's first pass `path`,
// for the warning.
std::string never_shown_reason(const Cues& cues, const SongPath& path, int scene);

}  // namespace tool
