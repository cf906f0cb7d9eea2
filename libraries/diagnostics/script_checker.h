// The scene script checker's state, shared by the files that each do one of
// its jobs: script_check.cpp reads each scene with the engine's loader and
// builds it; statement_text_check.cpp looks at the statements' text as the
// loader joins it; parameter_check.cpp at their parameters against the scene
// language; input_reach_check.cpp at the numbers a constant or oscilator input
// gives; entry_use_check.cpp at the archive entries they name; song_check.cpp
// at the song and the music values. Private to libraries/diagnostics.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"
#include "kit/xm/xm_module.h"
#include "plugins/language.h"
#include "libraries/diagnostics/cue_check.h"
#include "libraries/diagnostics/script_check.h"

struct EngineError;

namespace tool {

class ScriptChecker {
public:
    ScriptChecker(const DatFile& dat, const std::string& script, const std::string& text, const std::string& module);

    ScriptFindings run();

private:
    using Finding = diagnostics::Finding;
    using Kind = diagnostics::Kind;

    const DatFile& dat_;
    const std::string& script_;
    const std::string& module_;
    const std::shared_ptr<ScriptText> text_;
    Show show_;  // the engine's loaders read the script and the archive through it
    ScriptFindings out_;
    std::vector<Finding> findings_;
    std::set<std::string> printed_;
    // What the statements ask of a picture entry.
    struct Picture {
        bool decoded = false;
        uint32_t width = 0, height = 0;
        int channels = 0;
        bool has_palette = false;
    };
    std::map<const DatEntry*, Picture> pictures_;
    struct Declared {
        std::string section, label;
        int number;
        bool used;
    };
    std::map<std::pair<std::string, int>, Declared> declared_;  // by section and line
    std::map<std::string, int> section_lines_;                  // each section's first line
    std::set<std::string> lost_names_;  // values in text a statement ignores: explained there, not "never used"
    Cues cues_;                          // where the song starts each scene
    // The note and volume lines, judged against the song once it is read.
    struct MusicLine {
        std::string section, label, type;
        int line, channel, instrument, note;
    };
    std::vector<MusicLine> music_lines_;

    void add(Kind kind, const std::string& section, int line, const std::string& label, const std::string& message);
    bool has_error_at(int line) const;

    // script_check.cpp: the statements as the engine reads them, and the
    // scene built by the engine.
    void check_section(const char* section);
    void build_scene(const char* section, Script* head);
    void engine_error(const char* section, const EngineError& e);

    // statement_text_check.cpp: the text as the loader reads it.
    class TextScan;
    void scan_text(const char* section);
    void include_text(const std::string& section, const Statement& stmt);
    std::vector<std::string> section_names() const;
    void statement_text(const std::string& section, const Statement& stmt);

    // parameter_check.cpp: the parameters, against the scene language.
    void check_statement(Script& s, const std::map<std::string, Script*>& labels, std::set<std::string>& used);
    void check_screen_canvas(Script& s);
    void check_value(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name,
                     const std::string& value, const std::map<std::string, Script*>& labels, std::set<std::string>& used);
    void check_number_text(const Script& s, const std::string& written, const std::string& value);
    void check_list_field(const Script& s, const std::string& name, const std::string& field);
    void check_constant(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name);
    void check_gives(const Script& s, const language::Param& param, const std::string& written, const Script& named);
    void check_key(const Script& s, const language::TypeWord& type, const language::Param& param,
                   const std::string& name, const std::string& value);
    void check_counts(Script& s, const language::TypeWord& type, int list_values);

    // input_reach_check.cpp: what a constant or an oscilator gives an input.
    void check_oscillating(const Script& s, const language::TypeWord& type, const language::Param& param,
                           const std::string& written, Script& named, const std::map<std::string, Script*>& labels);

    // entry_use_check.cpp: the archive entries the statements name.
    void check_name(const Script& s, const std::string& name, const std::string& value);
    const Picture& picture(const DatEntry& e);
    void check_picture(const Script& s, const DatEntry& e);
    void check_layers(const Script& s, const DatEntry& e);

    // song_check.cpp: the song, and the music values against it.
    void note_music_line(Script& s, const language::TypeWord& type);
    void check_music_lines(const kestrin::xm::Module& song);
    void check_song_reaches_scenes();
    bool check_song_header();
};

}  // namespace tool
