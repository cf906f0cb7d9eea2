// The script checker on the song: one the show cannot play, scenes its first
// pass never shows, and note and volume lines it never moves.
#include "libraries/diagnostics/script_checker.h"

#include <algorithm>
#include <filesystem>

#include "engine/scene_sections.h"
#include "plugins/fx_common.h"
#include "libraries/files/input_file.h"
#include "libraries/song/song_reach.h"

namespace tool {

// A note or volume line whose numbers the language allows, kept for the
// song (refused numbers are reported already).
void ScriptChecker::note_music_line(Script& s, const language::TypeWord& type) {
    if (type.word != "note" && type.word != "volume") return;
    auto number = [&](const char* name) -> long long {
        const language::Param* p = language::find_param(type, name);
        if (!p) return 0;
        const long long v = fx::trunc_toward_zero(s.num_Parse(p->keyword().c_str(), p->def));
        return language::allows(p->valid, v) ? v : -1;
    };
    const long long ch = number("ch"), ins = number("ins"), note = number("pitch");
    if (ch < 0 || ins < 0 || note < 0 || (type.word == "note" && ch == 0)) return;
    music_lines_.push_back({s.section, s.label, std::string(type.word), s.line_number, int(ch), int(ins), int(note)});
}

// A channel or instrument the song lacks, or one that never starts a
// note on the song's first pass: the value never moves.
void ScriptChecker::check_music_lines(const kestrin::xm::Module& song) {
    if (music_lines_.empty()) return;
    // At the players' rate, the walk cue_song_path takes: one walk for both.
    const std::vector<SongNote> notes = song_notes(song, kPlayerRate);
    const int instruments = int(song.instruments.size());
    for (const MusicLine& m : music_lines_) {
        if (m.channel == 0) continue;  // the global volume
        const std::string what = m.type + " ch " + std::to_string(m.channel);
        if (m.channel > song.channels) {
            add(Kind::kMusicChannel, m.section, m.line, m.label,
                what + ": the song has " + std::to_string(song.channels) + " channels; the value never moves");
            continue;
        }
        if (m.instrument > instruments) {
            add(Kind::kMusicInstrument, m.section, m.line, m.label,
                what + " ins " + std::to_string(m.instrument) + ": the song has " + std::to_string(instruments) +
                    " instruments; the value never moves");
            continue;
        }
        const bool plays = std::any_of(notes.begin(), notes.end(), [&](const SongNote& n) {
            return n.channel == m.channel && (m.instrument == 0 || n.instrument == m.instrument) &&
                   (m.note == 0 || n.note == m.note);
        });
        if (plays) continue;
        std::string which = what;
        if (m.instrument)
            which += " ins " + std::to_string(m.instrument) + " ('" +
                     song.instruments[size_t(m.instrument - 1)].name + "')";
        if (m.note) which += " pitch " + std::to_string(m.note);
        add(Kind::kMusicSilent, m.section, m.line, m.label,
            which + ": no such note starts on the song's first pass; the value never moves");
    }
}

// The show cannot play without its song: one that is missing, is no
// regular file or is not a module is an error; a scene the song's first
// pass never shows is warned about at its section's first line.
void ScriptChecker::check_song_reaches_scenes() {
    std::string problem;
    std::error_code missing;
    if (!files::check_regular_file(module_, &problem)) {
        // "PATH: is a directory", "PATH: No such file or directory" ...
        problem.erase(0, problem.rfind(": ") + 2);
        if (!std::filesystem::exists(module_, missing)) problem = "cannot be read (" + problem + "); the show needs its song";
        findings_.push_back({Kind::kSongUnreadable, module_, 0, "", "", problem});
        return;
    }
    if (!check_song_header()) return;
    kestrin::xm::Module song;
    std::string reason;
    if (!load_song(module_, song, reason)) {
        findings_.push_back({Kind::kSongUnreadable, module_, 0, "", "", "is not a module the show can play (" + reason + ")"});
        return;
    }
    check_music_lines(song);
    const SongPath path = cue_song_path(cues_, song, script_, findings_, out_.timeline);
    const std::array<bool, 7> reached = path.scenes_shown();
    for (int i = 0; i < 7; ++i) {
        const auto at = section_lines_.find(kSceneSections[i]);
        if (reached[size_t(i)] || at == section_lines_.end()) continue;  // a missing section is an error already
        add(Kind::kSceneUnreached, kSceneSections[i], at->second, "",
            "scene " + std::to_string(scene_number(i)) + " is never shown: " + never_shown_reason(cues_, path, i));
    }
}

// The players take the song's header's speed and tempo as the XM kit does
// (kestrin::xm::playable_timing): read here before the song is loaded, so
// that a refused song is named for its speed and tempo. False when the song
// is refused.
bool ScriptChecker::check_song_header() {
    std::string bytes, error;
    if (!files::read_regular_file(module_, &bytes, &error) || bytes.size() < 80 ||
        bytes.compare(0, 17, "Extended Module: ") != 0)
        return true;  // judged by the song's loader
    const auto u16 = [&](size_t at) { return unsigned((unsigned char)bytes[at]) | unsigned((unsigned char)bytes[at + 1]) << 8; };
    const unsigned speed = u16(76), tempo = u16(78);
    if (!kestrin::xm::playable_timing(int(speed), int(tempo))) {
        findings_.push_back({Kind::kSongUnreadable, module_, 0, "", "",
                             "is not a module the show can play: its header gives speed " + std::to_string(speed) +
                                 " and tempo " + std::to_string(tempo) +
                                 "; the players take a speed of 0-31 and a tempo of 32-255"});
        return false;
    }
    if (speed == 0)
        findings_.push_back({Kind::kSongSpeedZero, module_, 0, "", "",
                             "its header gives speed 0; the players play it at speed " +
                                 std::to_string(kestrin::xm::kSpeedOfZero)});
    return true;
}

}  // namespace tool
