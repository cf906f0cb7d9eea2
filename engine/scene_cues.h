// The production's cues: an optional section "cues.plg" of the scene script
// that says where in the song each scene starts, one statement per scene in
// the script's own syntax:
//   cues.plg {
//   s2: cue(order=2,row=26);
//   s3: cue(order=5,row=0);
//   }
// A scene sN (2 ... 7) starts once the song reaches order O, row R. The
// engine reads them when it builds a show and hands them to the platform's
// scene table (MUSIC_cues); without the section the built-in table stays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

class ScriptText;
struct Show;

// The section the cues stand in.
inline constexpr char kCueSection[] = "cues.plg";

// One thing wrong with the cues, at the statement it was found in.
struct CueProblem {
    enum class Kind {
        kStatement,  // not a cue statement: another type word, an include, unfinished or too long
        kScene,      // the label names no scene a cue can start
        kDuplicate,  // a second cue for one scene
        kPlace,      // order= or row= missing or not a whole number 0 ... 255
        kParameter,  // a parameter a cue does not read (ignored)
        kJoined,     // the cue has no ';': the next line joins it and its cue is lost
        kOrder,      // a cue not after the cue of the scene before it
    };
    Kind kind;
    int line;  // where the statement starts
    std::string label, message;

    // The engine refuses a show with this problem; the rest it plays.
    bool refused() const { return kind != Kind::kParameter && kind != Kind::kJoined; }
};

// The cues as the engine reads them.
struct CueReading {
    int header_line = 0;  // 0: the script has no cues section
    SceneCues cues{};     // the scenes whose cue was read whole
    int lines[7] = {};    // the line of each scene's cue, 0 for none
    std::vector<CueProblem> problems;  // in the order found

    bool present() const { return header_line > 0; }
};

CueReading read_scene_cues(ScriptText& text);

// The cues of the show's script (show.script_text, read now when not set):
// none when the script has no cues section; the first problem the engine
// refuses is raised as the loader's error, placed at its statement.
std::optional<SceneCues> plg_ReadCues(Show& show);

// For a program that seeks in the song before it builds the show: the cues
// of the scene script at `script` put in force (MUSIC_cues), the built-in
// table when it has none. False, the table left as it was, when the script
// cannot be read or its cues are refused: the build reports that.
bool plg_UseCues(const char* script);
