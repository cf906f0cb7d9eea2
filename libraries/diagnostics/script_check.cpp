/*
 * Turns the text of a scene script into one list of findings. For each scene section, the raw text
 * is scanned first, then the engine's loader parses it, the statements are checked one by one, and
 * the engine builds the scene if a line is labelled 'output'. These steps share findings_, so a
 * later one can tell what an earlier one has reported. Cues, song and unused labels come last,
 * because they draw on what the section passes gathered.
 */
#include "libraries/diagnostics/script_check.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/limits.h"
#include "engine/error.h"
#include "engine/instance_count.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/scene_sections.h"
#include "libraries/diagnostics/script_checker.h"

namespace tool {

// dat_, script_ and module_ are references to the caller's objects, which must outlive the
// checker.
ScriptChecker::ScriptChecker(const DatFile& dat, const std::string& script, const std::string& text,
                             const std::string& module)
    : dat_(dat), script_(script), module_(module), text_(std::make_shared<ScriptText>(text)) {
    show_.dat = engine_archive(dat);
    show_.script_file = script;
    show_.script_text = text_;  // the engine's loader reads the same statements
}

// Good for one call: it moves the findings and out_ away. The section loop must come first, since
// it fills section_lines_ and declared_, and the cues must be read before the song check that uses
// them.
ScriptFindings ScriptChecker::run() {
    for (const char* section : kSceneSections) check_section(section);
    cues_ = read_cues(*text_, script_, findings_);
    check_song_reaches_scenes();
    // A line of an included section counts as used when any scene uses it.
    for (const auto& [place, line] : declared_)
        if (!line.used) add(Kind::kLabelUnused, line.section, line.number, line.label, "label never used");
    for (Finding& f : findings_)
        if (printed_.insert(f.text()).second) out_.findings.push_back(std::move(f));  // not an included section again
    return std::move(out_);
}

void ScriptChecker::add(Kind kind, const std::string& section, int line, const std::string& label,
                        const std::string& message) {
    findings_.push_back({kind, script_, line, section, label, message});
}

bool ScriptChecker::has_error_at(int line) const {
    for (const Finding& f : findings_)
        if (f.error() && f.line == line && line > 0) return true;
    return false;
}

// --- the statements as the engine reads them ----------------------------

void ScriptChecker::check_section(const char* section) {
    scan_text(section);

    std::unique_ptr<Script> head;
    try {
        head.reset(Load_Script(show_, section, nullptr));
    } catch (const EngineError& e) {
        engine_error(section, e);
        return;
    }
    if (!head) {
        const std::vector<std::string>& lines = text_->lines();
        if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0 && lines[0].compare(3, std::strlen(section), section) == 0)
            add(Kind::kByteOrderMark, section, 1, "",
                "the file begins with a UTF-8 byte-order mark (bytes EF BB BF), which the engine reads as part of "
                "line 1, so it finds no section there; save the file without it");
        else
            add(Kind::kSectionMissing, section, 0, "", "missing, or holds no declaration");
        return;
    }
    std::vector<Script*> lines;  // in reading order
    for (Script* s = head.get(); s; s = s->next) lines.push_back(s);
    std::reverse(lines.begin(), lines.end());
    std::map<std::string, Script*> labels;
    // A label declared twice maps to its later line.
    for (Script* s : lines) labels[s->label] = s;
    // build_scene asks for 'output' by name, so it counts as used though no statement names it.
    std::set<std::string> used = {"output"};
    for (Script* s : lines) check_statement(*s, labels, used);
    if (!labels.count("output")) {
        add(Kind::kOutputMissing, section, 0, "", "no line labelled 'output'");
    } else {
        for (Script* s : lines) {
            // An included section comes by once per scene, and try_emplace keeps its first record.
            // A line unused in one scene and used in the next gives false | true, so it is not
            // reported.
            Declared& d = declared_.try_emplace({s->section, s->line_number}, Declared{s->section, s->label, s->line_number, false}).first->second;
            d.used |= used.count(s->label) > 0 || !*s->label || lost_names_.count(s->label) > 0;
        }
        build_scene(section, head.get());
    }
}

void ScriptChecker::build_scene(const char* section, Script* head) {
    try {
        head->set_Master(head);
        // Counted before anything is built, as the players count it.
        const uint64_t instances = limits::plugin_instances(head);
        if (instances > limits::kPlugInsPerScene) {
            add(Kind::kLimitPlugIns, section, 0, "",
                (instances >= limits::kCountMax ? "more than " + std::to_string(limits::kCountMax)
                                                : std::to_string(instances)) +
                    " plug-ins, over the limit of " + std::to_string(limits::kPlugInsPerScene) +
                    " per scene: a ':' line builds one for every line that names it");
            return;
        }
        // The section name's second character is the scene digit: '3' - '0' gives 3.
        show_.canvas_scene = section[1] - '0';
        PlugIn* output = head->plg_Get("output");
        output->Plug(0, 0);
        plg_FreeRetired(show_);
    } catch (EngineError& e) {
        // Must precede engine_error, which decides by e.line whether the error is already known.
        e.at_failed_request(show_);
        plg_FreeRetired(show_);
        engine_error(section, e);
    } catch (const std::bad_alloc&) {
        // Within the limits, only for want of memory on this machine.
        plg_FreeRetired(show_);
        add(Kind::kEngineError, section, 0, "", "out of memory while building the scene");
    }
}

// Keeps an engine error from repeating an earlier finding, by line if it has one, otherwise by
// section.
void ScriptChecker::engine_error(const char* section, const EngineError& e) {
    if (has_error_at(e.line)) return;  // the static pass found it already
    // Unplaced, raised by a value the parameter check refused in this scene already.
    const auto refused = [&](const Finding& f) { return f.error() && f.line > 0 && f.section == section; };
    if (e.line == 0 && std::any_of(findings_.begin(), findings_.end(), refused)) return;
    // Bypasses add(), which would always name script_, because the error may carry its own file.
    findings_.push_back({Kind::kEngineError, e.file.empty() ? script_ : e.file, e.line, e.section.empty() ? section : e.section,
                         e.label, e.detail.empty() ? e.text : e.text + ": " + e.detail});
}

ScriptFindings check_script(const DatFile& dat, const std::string& script, const std::string& text,
                            const std::string& module) {
    return ScriptChecker(dat, script, text, module).run();
}

}  // namespace tool
