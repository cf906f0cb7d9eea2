/*
 * Turns the engine's own reading of a script's cues into findings and walks the song once under
 * those cues. read_cues runs first; its result goes to cue_song_path, and never_shown_reason takes
 * that same result with the returned path to explain a scene the path does not show. Problems are
 * appended to the caller's list and do not stop the walk.
 */
#include "libraries/diagnostics/cue_check.h"

#include "engine/scene_sections.h"
#include "engine/script_text.h"
#include "libraries/song/song_reach.h"

namespace tool {

namespace {

using diagnostics::Finding;
using diagnostics::Kind;

// The switch has no default label, so a compiler that checks enum switches can point out a new
// CueProblem kind; without that warning it would be reported as kCueOrder.
Kind kind_of(CueProblem::Kind kind) {
    switch (kind) {
        case CueProblem::Kind::kStatement:
            return Kind::kCueStatement;
        case CueProblem::Kind::kScene:
            return Kind::kCueScene;
        case CueProblem::Kind::kDuplicate:
            return Kind::kCueDuplicate;
        case CueProblem::Kind::kPlace:
            return Kind::kCuePlace;
        case CueProblem::Kind::kParameter:
            return Kind::kCueParameter;
        case CueProblem::Kind::kJoined:
            return Kind::kCueJoined;
        case CueProblem::Kind::kOrder:
            break;
    }
    return Kind::kCueOrder;
}

}  // namespace

Cues read_cues(ScriptText& text, const std::string& script, std::vector<Finding>& findings) {
    Cues cues{read_scene_cues(text), SceneTable()};
    // Without a cues section the default-made table stays in place.
    if (!cues.reading.present()) return cues;
    cues.table = SceneTable(cues.reading.cues);
    for (const CueProblem& p : cues.reading.problems)
        findings.push_back({kind_of(p.kind), script, p.line, kCueSection, p.label, p.message});
    return cues;
}

SongPath cue_song_path(const Cues& cues, const kestrin::xm::Module& song, const std::string& script,
                       std::vector<Finding>& findings, std::vector<SceneStart>& timeline) {
    const CueReading& r = cues.reading;
    const int orders = int(song.orders.size());
    // Scene 0 is not looked at, and nothing is when the script has no cues section.
    for (int scene = 1; scene < 7 && r.present(); ++scene) {
        if (!r.cues.cued[scene]) continue;
        const int order = int(r.cues.order[scene]), row = int(r.cues.row[scene]);
        const std::string label = "s" + std::to_string(scene_number(scene));
        if (order >= orders) {
            findings.push_back({Kind::kCueOutsideSong, script, r.lines[scene], kCueSection, label,
                                "order " + std::to_string(order) + " is past the song's end: its orders are 0 ... " +
                                    std::to_string(orders - 1)});
            // The order indexes song.orders next, so one past the end must not go further.
            continue;
        }
        const size_t pattern = song.orders[size_t(order)];
        // An order may name a pattern number the song does not hold; it counts as 64 rows, so a
        // cue at row 63 passes and one at row 64 is reported.
        const int rows = pattern < song.patterns.size() ? song.patterns[pattern].rows : 64;
        if (row >= rows)
            findings.push_back({Kind::kCueOutsideSong, script, r.lines[scene], kCueSection, label,
                                "row " + std::to_string(row) + " is past the end of order " + std::to_string(order) +
                                    ": its pattern has rows 0 ... " + std::to_string(rows - 1)});
    }
    SongPath path = song_path(song, cues.table, kPlayerRate);
    timeline = scene_starts(path, kPlayerRate);
    return path;
}

std::string never_shown_reason(const Cues& cues, const SongPath& path, int scene) {
    const CueReading& r = cues.reading;
    if (!r.present()) return "the song never reaches it in one pass";
    if (!r.cues.cued[scene]) return "it has no cue";
    const unsigned order = r.cues.order[scene], row = r.cues.row[scene];
    // Places compare by order first, then row. For a cue at order 3, row 16, a step at order 3,
    // row 20 or at order 4, row 0 counts as at or past it; order 3, row 8 does not.
    for (const SongPath::Step& s : path.steps())
        if (unsigned(s.order) > order || (unsigned(s.order) == order && unsigned(s.row) >= row))
            return "a later scene's cue is reached with its own or before it";
    return "the song's first pass never reaches its cue";
}

}  // namespace tool
