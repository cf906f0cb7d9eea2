#include "libraries/diagnostics/script_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "engine/error.h"
#include "base/limits.h"
#include "engine/instance_count.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/scene_sections.h"
#include "engine/section_walk.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"
#include "formats/animation_format.h"
#include "plugins/fx_common.h"
#include "plugins/language.h"
#include "libraries/files/input_file.h"
#include "libraries/files/printable.h"
#include "libraries/song/song_reach.h"
#include "libraries/diagnostics/archive_check.h"
#include "libraries/diagnostics/cue_check.h"

namespace tool {

namespace {


std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// What the engine takes for a number: a sign or a digit first.
bool engine_number(const std::string& v) {
    return !v.empty() && (v[0] == '+' || v[0] == '-' || std::isdigit((unsigned char)v[0]));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The whole number of `r` outside `valid` nearest to r's bounded end (its
// lower end, or its upper end when it runs down without end), if any.
std::optional<long long> outside_of(language::Span r, std::span<const language::Span> valid) {
    if (valid.empty()) return std::nullopt;
    if (r.first == -language::kUnbounded) {  // mirrored: search down from the top
        std::vector<language::Span> mirror;
        for (const language::Span& ok : valid)
            mirror.push_back({ok.last == language::kUnbounded ? -language::kUnbounded : -ok.last, -ok.first});
        const std::optional<long long> v = outside_of({-r.last, language::kUnbounded}, mirror);
        return v ? std::optional<long long>(-*v) : std::nullopt;
    }
    for (long long v = r.first;;) {
        const language::Span* in = nullptr;
        for (const language::Span& ok : valid)
            if (v >= ok.first && v <= ok.last) in = &ok;
        if (!in) return v;
        if (in->last >= r.last) return std::nullopt;
        v = in->last + 1;
    }
}

// True when some whole number of `r` is in `valid`.
bool meets(language::Span r, std::span<const language::Span> valid) {
    for (const language::Span& ok : valid)
        if (ok.first <= r.last && r.first <= ok.last) return true;
    return valid.empty();
}

// The whole numbers (cut toward zero, as the plug-ins use them) an oscilator
// with these constant parameters gives at the times it can run through (one
// time when its time input is a number above 0); empty for an unknown function.
std::vector<language::Span> oscilator_reach(const std::map<std::string, double, std::less<>>& k) {
    const double A = k.at("amp"), D = k.at("add"), F = k.at("freq"), P = k.at("phase"), T = k.at("time");
    const auto cut = [](double v) -> long long { return fx::trunc_toward_zero(float(v)); };
    const auto between = [&](double a, double b) {
        return std::vector<language::Span>{{cut(std::min(a, b)), cut(std::max(a, b))}};
    };
    const auto at = [&](double v) { return between(v, v); };
    constexpr double kTwoPi = 6.28318530718;
    switch (fx::trunc_toward_zero(float(k.at("fce")))) {
        case 0:  // sawtooth: from phase toward phase + amp, never reaching it
            if (T > 0 && F != 0) return at(((T - std::trunc(T * F) / F) * A) * F + P);
            if (F == 0 || A == 0) return at(P);
            return between(P, std::nextafter(P + A, P));
        case 1:
            if (T > 0 || F == 0) return at(D + A * std::sin(kTwoPi * F * (T > 0 ? T : 0) + P));
            return between(D - A, D + A);
        case 2: {
            if (T > 0 || F == 0) return at(std::sin(kTwoPi * F * (T > 0 ? T : 0) + P) > 0 ? D + A : D - A);
            const long long a = cut(std::min(D - A, D + A)), b = cut(std::max(D - A, D + A));
            if (a == b) return at(D + A);
            return {{a, a}, {b, b}};
        }
        case 3:
            if (T > 0) return at(T > A ? 1 : 0);
            return A < 0 ? at(1) : between(0, 1);
        case 4:
            if (T > 0 || F == 0) return at((T > 0 ? T : 0) * F + P);
            if (F > 0) return {{cut(P), language::kUnbounded}};
            return {{-language::kUnbounded, cut(P)}};
        default:
            return {};
    }
}

using diagnostics::Finding;
using diagnostics::Kind;

class ScriptChecker {
public:
    ScriptChecker(const DatFile& dat, const std::string& script, const std::string& text, const std::string& module)
        : dat_(dat), script_(script), module_(module), text_(std::make_shared<ScriptText>(text)) {
        show_.dat = engine_archive(dat);
        show_.script_file = script;
        show_.script_text = text_;  // the engine's loader reads the same statements
    }

    ScriptFindings run() {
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

private:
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

    void add(Kind kind, const std::string& section, int line, const std::string& label, const std::string& message) {
        findings_.push_back({kind, script_, line, section, label, message});
    }

    bool has_error_at(int line) const {
        for (const Finding& f : findings_)
            if (f.error() && f.line == line && line > 0) return true;
        return false;
    }

    // --- the text as the loader reads it ------------------------------------

    // Statements of `section` and the sections it includes as the loader
    // joins them, each header's statements once whatever name reached it,
    // no deeper than the loader reads.
    class TextScan : public SectionWalk {
    public:
        explicit TextScan(ScriptChecker& checker) : checker_(checker) {}
        bool enter(const std::string& section, const SectionText* found, size_t depth, const std::string*,
                   const Statement*) override {
            if (depth >= kIncludeDepthMax) return false;
            if (!found || !seen_.insert(found->header_line).second) return false;
            checker_.section_lines_.try_emplace(section, found->header_line);
            return true;
        }
        void include(const std::string& section, const Statement& stmt) override {
            checker_.include_text(section, stmt);
        }
        bool statement(const std::string& section, const Statement& stmt) override {
            checker_.statement_text(section, stmt);
            return true;
        }

    private:
        ScriptChecker& checker_;
        std::set<int> seen_;
    };

    // An include finds the first line that begins with the name it gives:
    // a longer section name, or a declaration whose label begins with it,
    // takes it over.
    void include_text(const std::string& section, const Statement& stmt) {
        const int header = text_->section_header(stmt.include);
        if (header == 0) {
            const std::string near = nearest_word(stmt.include, section_names());
            add(Kind::kIncludeMissing, section, stmt.first_line, "",
                "include <" + stmt.include + "> names no section: it adds nothing" +
                    (near.empty() ? "" : "; did you mean <" + near + ">?"));
            return;
        }
        const std::string& line = text_->lines()[size_t(header - 1)];
        const std::string include = "include <" + stmt.include + ">";
        std::string copy = line;
        const LineWords words = split_line(copy.data());
        if (line.find(';') != std::string::npos && words.mode != 0 && !words.type.empty()) {
            add(Kind::kIncludeLabel, section, stmt.first_line, "",
                include + " is taken over by line " + std::to_string(header) + ", the declaration of '" +
                    std::string(words.label) + "', whose label begins with the name: the lines after it are read "
                    "instead of a section '" + stmt.include + "'; rename the label or the section");
            return;
        }
        const std::string name = line.substr(0, line.find_first_of(" \t{"));
        if (name != stmt.include)
            add(Kind::kIncludePrefix, section, stmt.first_line, "",
                include + " takes section '" + name + "' at line " + std::to_string(header) +
                    ": a section is found by the beginning of its name; write <" + name + "> or rename it");
    }

    // The names of the file's sections: the first word of each line that
    // opens one with '{'.
    std::vector<std::string> section_names() const {
        std::vector<std::string> names;
        for (const std::string& l : text_->lines()) {
            const size_t brace = l.find('{');
            if (brace == std::string::npos || l.find(';') != std::string::npos) continue;
            const std::string name = l.substr(0, std::min(brace, l.find_first_of(" \t")));
            if (!name.empty()) names.push_back(name);
        }
        return names;
    }

    // A continuation line that starts a declaration of its own, after a
    // text that ends like one: the ';' between them is missing.
    static bool starts_declaration(const std::string& before, const std::string& line) {
        const size_t end = before.find_last_not_of(" \t\r");
        if (end == std::string::npos || before[end] != ')') return false;
        size_t p = 0;
        while (p < line.size() && (std::isalnum((unsigned char)line[p]) || line[p] == '_' || line[p] == '.')) ++p;
        if (p == 0) return false;
        while (p < line.size() && line[p] == ' ') ++p;
        if (p == line.size() || (line[p] != ':' && line[p] != '=')) return false;
        ++p;
        while (p < line.size() && line[p] == ' ') ++p;
        const size_t type = p;
        while (p < line.size() && std::islower((unsigned char)line[p])) ++p;
        while (p < line.size() && line[p] == ' ') ++p;
        return p > type && p < line.size() && line[p] == '(';
    }

    void statement_text(const std::string& section, const Statement& stmt) {
        std::string copy = stmt.text;
        const LineWords words = split_line(copy.data());
        const std::string label(words.label);
        // What the line ignores after its third word, its words one blank apart.
        std::string rest;
        for (size_t p = 0; p < words.rest.size();) {
            while (p < words.rest.size() && is_blank(words.rest[p])) ++p;
            const size_t b = p;
            while (p < words.rest.size() && !is_blank(words.rest[p])) ++p;
            if (p > b) rest += (rest.empty() ? "" : " ") + std::string(words.rest.substr(b, p - b));
        }
        for (size_t p = 0; p < rest.size();) {
            const size_t eq = rest.find('=', p), end = std::min(rest.find_first_of(" ,", p), rest.size());
            if (eq < end) lost_names_.insert(rest.substr(eq + 1, end - eq - 1));
            p = end + 1;
        }

        int closing = 0, joined = 0;
        std::vector<int> indented;  // continuation lines that begin with blanks
        std::string before;         // the statement's text up to the line looked at
        for (size_t i = 0; i < stmt.lines.size(); ++i) {
            const int number = stmt.lines[i];
            const std::string& l = text_->lines()[size_t(number - 1)];
            if (i > 0 && !before.empty()) {
                if (!l.empty() && is_blank(l[0])) indented.push_back(number);
                if (!l.empty() && l[0] == '}' && !closing) closing = number;
                if (!joined && starts_declaration(before, l)) joined = number;
            }
            before += l;
        }
        const std::string from = std::to_string(stmt.first_line);
        for (size_t i = 0; i < indented.size(); ++i)
            add(Kind::kContinuationBlanks, section, indented[i], label,
                "continuation line begins with blanks; they become part of the statement from line " + from +
                    (i == 0 && !rest.empty() && !joined && !closing
                         ? ", where they end its parameter list: '" + rest + "' is ignored"
                         : ""));
        if (closing) {
            add(Kind::kSemicolonBrace, section, stmt.first_line, label,
                "the statement runs over the section's closing '}' at line " + std::to_string(closing) +
                    ": its ';' is missing");
            return;
        }
        if (joined) {
            add(Kind::kSemicolonJoined, section, stmt.first_line, label,
                "the declaration has no ';': line " + std::to_string(joined) +
                    " is joined to it, and its declaration is lost; end line " +
                    std::to_string(stmt.lines[size_t(std::find(stmt.lines.begin(), stmt.lines.end(), joined) -
                                                     stmt.lines.begin()) -
                                              1]) +
                    " with ';'");
            return;
        }
        if (!rest.empty() && indented.empty())
            add(Kind::kTextAfterBlank, section, stmt.first_line, label, "text after a blank in the parameter list is ignored: '" + rest + "'");
    }

    // --- the statements as the engine reads them ----------------------------

    void check_section(const char* section) {
        TextScan scan(*this);
        walk_sections(*text_, section, scan);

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
        for (Script* s : lines) labels[s->label] = s;
        std::set<std::string> used = {"output"};
        for (Script* s : lines) check_statement(*s, labels, used);
        if (!labels.count("output")) {
            add(Kind::kOutputMissing, section, 0, "", "no line labelled 'output'");
        } else {
            for (Script* s : lines) {
                Declared& d = declared_.try_emplace({s->section, s->line_number}, Declared{s->section, s->label, s->line_number, false}).first->second;
                d.used |= used.count(s->label) > 0 || !*s->label || lost_names_.count(s->label) > 0;
            }
            build_scene(section, head.get());
        }
    }

    // --- the parameters, against the scene language ---------------------------

    void check_statement(Script& s, const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
        const std::string section = s.section, label = s.label;
        const int at = s.line_number;
        const language::TypeWord* type = language::find_type(s.type);
        if (!type) {
            std::vector<std::string> known;
            for (const language::TypeWord& t : language::type_words()) known.emplace_back(t.word);
            const std::string near = nearest_word(lower(s.type), known);
            add(Kind::kTypeUnknown, section, at, label,
                "unknown type word '" + std::string(s.type) + "'" + (near.empty() ? "" : "; did you mean " + near + "?"));
            return;
        }
        // The parameter word, commas already blanks.
        std::vector<std::string> items;
        for (const char* p = s.params; *p;) {
            while (*p == ' ') ++p;
            const char* b = p;
            while (*p && *p != ' ') ++p;
            if (p > b) items.emplace_back(b, size_t(p - b));
        }
        std::set<std::string> named;
        bool in_list = false;
        int list_values = -1;  // values written in the list parameter; -1 without one
        std::string list_name;
        for (const std::string& item : items) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) {
                if (in_list)
                    ++list_values, check_list_field(s, list_name, item);
                else
                    add(Kind::kParameterNotNamed, section, at, label, "'" + item + "' is not a name=value parameter; ignored");
                continue;
            }
            in_list = false;
            const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
            const language::Param* param = language::find_param(*type, name);
            if (!param) {
                if (language::find_param(*type, lower(name)))
                    add(Kind::kParameterCapitals, section, at, label,
                        "parameter '" + name + "' is written in capitals and ignored; write " + lower(name) + "=");
                else
                    add(Kind::kParameterUnknown, section, at, label,
                        "parameter '" + name + "' is ignored: " + s.type + " has none of that name");
                continue;
            }
            if (!named.insert(name).second) continue;  // the engine reads the first only
            check_value(s, *type, *param, name, value, labels, used);
            if (param->kind == language::Kind::kList) {
                in_list = true, list_values = value.empty() ? 0 : 1, list_name = name;
                if (!value.empty()) check_list_field(s, name, value);
            }
        }
        check_counts(s, *type, list_values);
        note_music_line(s, *type);
        if (type->word == "screen") check_screen_canvas(s);
    }

    // A screen asks its input for pictures of its own size: one over the
    // canvas a scene may hold is refused when it is built.
    void check_screen_canvas(Script& s) {
        const long long w = fx::trunc_toward_zero(s.num_Parse(" xres=", language::default_of("screen", "xres")));
        const long long h = fx::trunc_toward_zero(s.num_Parse(" yres=", language::default_of("screen", "yres")));
        if (w <= 0 || h <= 0 || w * h <= limits::kCanvasPixelsPerScene) return;
        add(Kind::kLimitCanvas, s.section, s.line_number, s.label,
            "screen resolution " + std::to_string(w) + " x " + std::to_string(h) + " is " + std::to_string(w * h) +
                " pixels, over the limit of " + limits::pixels_text(limits::kCanvasPixelsPerScene) +
                " canvas pixels per scene");
    }

    // A note or volume line whose numbers the language allows, kept for the
    // song (refused numbers are reported already).
    void note_music_line(Script& s, const language::TypeWord& type) {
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
    void check_music_lines(const kestrin::xm::Module& song) {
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

    void check_value(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name,
                     const std::string& value, const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
        using language::Kind;
        const std::string section = s.section, label = s.label, written = name + "=" + value;
        const int at = s.line_number;
        const bool starts_with_point = value.size() >= 2 && value[0] == '.' && std::isdigit((unsigned char)value[1]);
        switch (param.kind) {
            case Kind::kValue:
            case Kind::kStream: {
                if (starts_with_point) {
                    add(diagnostics::Kind::kNumberLeadingPoint, section, at, label, written + ": '" + value + "' is not a number here: write 0" + value);
                    break;
                }
                if (value.empty()) break;
                if (engine_number(value)) {
                    if (param.kind == Kind::kValue) check_number_text(s, written, value);
                    if (param.kind == Kind::kStream)
                        add(diagnostics::Kind::kNumberForPicture, section, at, label,
                            written + ": a number cannot stand here; " + name + "= takes the label of a line that gives pictures");
                    else
                        check_constant(s, type, param, name);
                    break;
                }
                const auto named = labels.find(value);
                if (named == labels.end()) {
                    std::vector<std::string> known;
                    for (const auto& [l, line] : labels)
                        if (!l.empty()) known.push_back(l);
                    const std::string near = nearest_word(value, known);
                    add(diagnostics::Kind::kLabelUndefined, section, at, label,
                        written + ": label '" + value + "' is not defined" +
                            (near.empty() ? "" : "; did you mean " + near + "?"));
                    break;
                }
                used.insert(value);
                check_gives(s, param, written, *named->second);
                if (!param.valid.empty()) check_oscillating(s, type, param, written, *named->second, labels);
                break;
            }
            case Kind::kNumber:
                if (!starts_with_point && !engine_number(value)) {
                    add(diagnostics::Kind::kNotANumber, section, at, label, written + ": '" + value + "' is not a number");
                } else {
                    if (!starts_with_point) check_number_text(s, written, value);
                    check_constant(s, type, param, name);
                }
                break;
            case Kind::kName:
                check_name(s, name, value);
                break;
            case Kind::kKey:
                check_key(s, type, param, name, value);
                break;
            case Kind::kList:
                break;
        }
    }

    // What the engine reads of a number: its longest decimal prefix (sign,
    // digits, fraction, exponent) as a float. Text after the prefix is
    // dropped, and a prefix beyond a float's range reads as infinity.
    void check_number_text(const Script& s, const std::string& written, const std::string& value) {
        const char* p = value.c_str();
        if (*p == '+' || *p == '-') ++p;
        bool digits = false;
        while (std::isdigit((unsigned char)*p)) ++p, digits = true;
        if (*p == '.') {
            ++p;
            while (std::isdigit((unsigned char)*p)) ++p, digits = true;
        }
        if (digits && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (*q == '+' || *q == '-') ++q;
            if (std::isdigit((unsigned char)*q)) {
                p = q;
                while (std::isdigit((unsigned char)*p)) ++p;
            }
        }
        const std::string prefix = value.substr(0, size_t(p - value.c_str()));
        const float read = digits ? std::strtof(prefix.c_str(), nullptr) : 0.0f;
        std::string as;
        if (std::isinf(read)) {
            as = read > 0 ? "infinity" : "minus infinity";
            add(Kind::kNumberOverflows, s.section, s.line_number, s.label,
                written + ": '" + prefix + "' is beyond what a float holds; the engine reads it as " + as);
            return;
        }
        if (prefix.size() == value.size()) return;
        char shown[64];
        std::snprintf(shown, sizeof shown, "%g", double(read));
        add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
            written + ": the engine reads '" + value + "' as " + shown + ", its leading decimal number" +
                (prefix.empty() ? "" : " '" + prefix + "'") + "; '" + value.substr(prefix.size()) + "' is ignored");
    }

    // A list's values are read each as far as strtof reads it: a field
    // that is not a number leaves its value at 0, text after a number is
    // dropped, and a number beyond a float's range reads as infinity.
    void check_list_field(const Script& s, const std::string& name, const std::string& field) {
        char* end = nullptr;
        const float read = std::strtof(field.c_str(), &end);
        const size_t used = size_t(end - field.c_str());
        const std::string head = name + "= value '" + field + "'";
        if (used == 0) {
            add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
                head + " is not a number; the engine reads it as 0");
        } else if (used < field.size()) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%g", double(read));
            add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
                head + ": the engine reads it as " + shown + "; '" + field.substr(used) + "' is ignored");
        } else if (std::isinf(read) && field.find_first_of("iI") == std::string::npos) {
            add(Kind::kNumberOverflows, s.section, s.line_number, s.label,
                head + " is beyond what a float holds; the engine reads it as " +
                    (read > 0 ? "infinity" : "minus infinity"));
        }
    }

    // A number outside the parameter's valid set stops the show or is refused
    // when the line is built.
    void check_constant(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name) {
        if (param.valid.empty()) return;
        const long long v = fx::trunc_toward_zero(s.num_Parse((" " + name + "=").c_str(), param.def));
        if (!language::allows(param.valid, v))
            add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
                std::string(type.word) + " " + name + " " + std::to_string(v) + " is not " + std::string(param.what) +
                    ": " + language::describe(param.valid));
    }

    // A label where pictures are needed must name a line that gives pictures,
    // and one where a number is needed a line that gives numbers.
    void check_gives(const Script& s, const language::Param& param, const std::string& written, const Script& named) {
        const language::TypeWord* type = language::find_type(named.type);
        if (!type) return;  // reported at its own line
        const bool wants_stream = param.kind == language::Kind::kStream;
        if (type->stream == wants_stream) return;
        add(Kind::kLabelWrongKind, s.section, s.line_number, s.label,
            written + ": '" + named.label + "' is a " + named.type + ", which gives " +
                (type->stream ? "pictures" : "numbers") + "; a " + (wants_stream ? "picture" : "number") +
                " is needed here");
    }

    // The value of `line`'s parameter `param` when it is a number, left out,
    // or the label of a constant line.
    static std::optional<double> constant_input(Script& line, const language::Param& param,
                                                const std::map<std::string, Script*>& labels) {
        const std::string keyword = param.keyword();
        const char* v = line.find_value(keyword.c_str());
        if (!v || !*v || *v == ' ') return param.def;
        const std::string word(v, std::strcspn(v, " "));
        if (engine_number(word)) return line.num_Parse(keyword.c_str(), param.def);
        const auto named = labels.find(word);
        if (named == labels.end() || std::string(named->second->type) != "constant") return std::nullopt;
        return named->second->num_Parse(" k=", 0);
    }

    // A label naming a constant line is judged as its number. An oscilator
    // with constant parameters runs through a known range of whole numbers; a
    // part of it outside the valid set stops the show when reached (a
    // warning), a range wholly outside it at once (an error).
    void check_oscillating(const Script& s, const language::TypeWord& type, const language::Param& param,
                           const std::string& written, Script& named, const std::map<std::string, Script*>& labels) {
        if (std::string(named.type) == "constant") {  // a constant line stands for its number
            const long long v = fx::trunc_toward_zero(named.num_Parse(" k=", 0));
            if (!language::allows(param.valid, v))
                add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
                    written + ": constant '" + named.label + "' gives " + std::string(type.word) + " " +
                        std::string(param.name) + " " + std::to_string(v) + ", which is not " + std::string(param.what) +
                        ": " + language::describe(param.valid));
            return;
        }
        const language::TypeWord* oscilator = language::find_type(named.type);
        if (!oscilator || oscilator->word != "oscilator") return;
        std::map<std::string, double, std::less<>> k;
        for (const language::Param& p : oscilator->params) {
            std::optional<double> v = constant_input(named, p, labels);
            if (!v && p.name != "time") return;  // an input that changes: the range is not known
            k.emplace(std::string(p.name), v ? *v : 0);  // a time input that changes runs like scene time
        }
        const std::vector<language::Span> reached = oscilator_reach(k);
        // Never inside the set: the show stops at the first request.
        bool ever_valid = false;
        for (const language::Span& r : reached) ever_valid = ever_valid || meets(r, param.valid);
        for (const language::Span& r : reached) {
            const std::optional<long long> outside = outside_of(r, param.valid);
            if (!outside) continue;
            add(ever_valid ? Kind::kOscilatorLeavesSet : Kind::kOscilatorOutOfSet, s.section, s.line_number, s.label,
                written + ": oscilator '" + named.label + "' gives " + std::string(type.word) + " " +
                    std::string(param.name) + " " + std::to_string(*outside) + ", which is not " +
                    std::string(param.what) + ": " + language::describe(param.valid) + " (it gives " +
                    language::describe(reached) + ")");
            return;
        }
    }

    // A key code outside 0-255 stops the show when the line is built; codes
    // 0 and 27 are valid but never reach a plug-in.
    void check_key(const Script& s, const language::TypeWord& type, const language::Param& param,
                   const std::string& name, const std::string& value) {
        long code;
        if (!fx::read_key_code(value.c_str(), &code)) return;  // the engine's own error
        std::string shown = value;
        if (value[0] == '\'') shown += " (code " + std::to_string(code) + ")";
        const std::string written = name + "=" + value;
        if (!language::allows(param.valid, code))
            add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
                std::string(type.word) + " " + name + " " + shown + " is not " + std::string(param.what) + ": " +
                    language::describe(param.valid));
        else if (code == 0)
            add(Kind::kKeyNeverSeen, s.section, s.line_number, s.label,
                written + ": no key gives code 0; the " + std::string(type.word) + " never sees it");
        else if (code == 27)
            add(Kind::kKeyNeverSeen, s.section, s.line_number, s.label,
                written + ": code 27 is Escape, which ends the show; the " + std::string(type.word) + " never sees it");
    }

    // A fork or selector reads an alternative for every number up to num,
    // and a path a control value: what is not given is a blank layer or 0.
    void check_counts(Script& s, const language::TypeWord& type, int list_values) {
        const language::Param* num = language::find_param(type, "num");
        if (!num) return;
        const long long n = fx::trunc_toward_zero(s.num_Parse(" num=", num->def));
        if (!language::allows(num->valid, n)) return;  // reported already
        const std::string head = "num=" + std::to_string(n) + " but ";
        for (const language::Param& p : type.params) {
            if (p.kind == language::Kind::kList && list_values >= 0 && list_values < n)
                add(Kind::kNumValues, s.section, s.line_number, s.label,
                    head + std::string(p.name) + "= gives " + std::to_string(list_values) +
                        " values: the missing ones read as 0");
            if (p.name.back() != '#' || !language::takes_label(p.kind)) continue;
            const std::string stem(p.name.substr(0, p.name.size() - 1));
            std::vector<std::string> missing;
            for (long long i = 1; i <= n; ++i)
                if (!s.find_value((" " + stem + std::to_string(i) + "=").c_str())) missing.push_back(stem + std::to_string(i));
            if (missing.empty()) continue;
            std::string names = missing[0];
            for (size_t i = 1; i < missing.size() && i < 3; ++i) names += ", " + missing[i];
            if (missing.size() > 3) names += " and " + std::to_string(missing.size() - 3) + " more";
            // A blank picture plays; a value that is not there stops the show when chosen.
            add(p.kind == language::Kind::kStream ? Kind::kNumAlternatives : Kind::kNumChoiceMissing, s.section,
                s.line_number, s.label,
                head + names + (missing.size() > 1 ? " are" : " is") + " not given: " +
                    (p.kind == language::Kind::kStream ? "the " + std::string(type.word) + " shows a blank picture there"
                                                       : "choosing " + (missing.size() > 1 ? std::string("them") : std::string("it")) + " stops the show"));
        }
    }

    void check_name(const Script& s, const std::string& name, const std::string& value) {
        const std::string section = s.section, label = s.label, type = s.type;
        const int at = s.line_number;
        const char* what = type == "blender" ? "animation" : type == "screen" ? "palette" : "picture";
        if (value.empty()) {
            add(Kind::kNameMissing, section, at, label, "no " + name + "= name");
            return;
        }
        const int i = find_entry(dat_, value);
        if (i < 0) {
            // Among the entries of the kind asked for, by the names before
            // their extensions (a shared ".png" makes no two names alike).
            const auto stem = [](const std::string& n) { return n.substr(0, n.find_last_of('.')); };
            std::vector<std::string> stems, names;
            for (const DatEntry& e : dat_.entries) {
                const bool png = e.inside && e.size >= 4 && std::memcmp(dat_.data(e) + 1, "PNG", 3) == 0;
                const bool palette = palette_shaped(dat_, e);
                if (type == "screen" ? palette : type == "blender" ? !png && !palette : png) {
                    stems.push_back(stem(e.name));
                    names.push_back(e.name);
                }
            }
            const std::string near_stem = nearest_word(stem(value), stems);
            const std::string near =
                near_stem.empty() ? "" : names[size_t(std::find(stems.begin(), stems.end(), near_stem) - stems.begin())];
            add(Kind::kEntryMissing, section, at, label,
                std::string(what) + " '" + value + "' is not in the archive" +
                    (near.empty() ? "" : "; did you mean " + near + "?"));
            return;
        }
        const DatEntry& e = dat_.entries[size_t(i)];
        if (type == "blender") {
            out_.uses.animations.insert(e.name);
            check_layers(s, e);
        } else if (type == "screen") {
            out_.uses.palettes.insert(e.name);
            // The screen takes the entry's first 768 bytes as colours, whatever it holds.
            const bool png = e.inside && e.size >= 4 && std::memcmp(dat_.data(e) + 1, "PNG", 3) == 0;
            if (!palette_shaped(dat_, e) && !(e.name.size() > 4 && e.name.ends_with(".pal")))
                add(Kind::kPalNotPalette, section, at, label,
                    name + "=" + value + ": entry '" + e.name + "' is not a palette: " +
                        (png ? std::string("it is a PNG picture")
                             : "it is " + std::to_string(e.size) + " bytes, a palette 768") +
                        "; name a 768-byte palette of 6-bit colours");
        } else {
            out_.uses.pictures.insert(e.name);
            check_picture(s, e);
        }
    }

    // A picture entry decoded once a pass, however many statements and
    // animations name it.
    const Picture& picture(const DatEntry& e) {
        const auto [at, fresh] = pictures_.try_emplace(&e);
        if (!fresh) return at->second;
        png_record* rec = nullptr;
        if (decode_entry(dat_, e, rec) != 0) return at->second;
        at->second = Picture{true, rec->width, rec->height, rec->channels, rec->has_palette != 0};
        free_record(rec);
        return at->second;
    }

    void check_picture(const Script& s, const DatEntry& e) {
        const Picture& p = picture(e);
        if (!p.decoded) return;  // the entry check reports it
        if (p.channels == 2 || p.channels == 4)
            add(Kind::kPictureAlpha, s.section, s.line_number, s.label,
                "picture '" + e.name + "' has an alpha channel; the engine loads it as all 0");
        else if (p.channels == 1 && p.has_palette)
            add(Kind::kPicturePalette, s.section, s.line_number, s.label,
                "picture '" + e.name + "' is a palette PNG; its indices become grey levels");
    }

    void check_layers(const Script& s, const DatEntry& e) {
        AnimationFile anim;
        std::string error;
        if (!e.inside || !animation_read(dat_.data(e), size_t(e.size), &anim, &error)) return;  // reported by the entry check
        std::set<std::string> done;
        for (const AnimationLayer& l : anim.layers) {
            const int i = find_entry(dat_, l.picture + ".png");
            if (i < 0 || !done.insert(l.picture).second) continue;
            const Picture& p = picture(dat_.entries[size_t(i)]);
            if (!p.decoded) continue;
            if (p.width != p.height)
                add(Kind::kLayerNotSquare, s.section, s.line_number, s.label,
                    "animation '" + e.name + "': layer picture '" + l.picture + ".png' is " +
                        std::to_string(p.width) + " x " + std::to_string(p.height) +
                        ", not square; it is centred on a square");
        }
    }

    // --- the song ------------------------------------------------------------

    // The show cannot play without its song: one that is missing, is no
    // regular file or is not a module is an error; a scene the song's first
    // pass never shows is warned about at its section's first line.
    void check_song_reaches_scenes() {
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

    // The players' music library takes a speed of 0 in the song's header as
    // 6, and refuses a song whose speed is above 31 or whose tempo is outside
    // 32-255. False when the song is refused.
    bool check_song_header() {
        std::string bytes, error;
        if (!files::read_regular_file(module_, &bytes, &error) || bytes.size() < 80 ||
            bytes.compare(0, 17, "Extended Module: ") != 0)
            return true;  // judged by the song's loader
        const auto u16 = [&](size_t at) { return unsigned((unsigned char)bytes[at]) | unsigned((unsigned char)bytes[at + 1]) << 8; };
        const unsigned speed = u16(76), tempo = u16(78);
        if (speed > 31 || tempo < 32 || tempo > 255) {
            findings_.push_back({Kind::kSongUnreadable, module_, 0, "", "",
                                 "is not a module the show can play: its header gives speed " + std::to_string(speed) +
                                     " and tempo " + std::to_string(tempo) +
                                     "; the players take a speed of 0-31 and a tempo of 32-255"});
            return false;
        }
        if (speed == 0)
            findings_.push_back({Kind::kSongSpeedZero, module_, 0, "", "",
                                 "its header gives speed 0; the players play it at speed 6"});
        return true;
    }

    // --- the scene built by the engine --------------------------------------

    void build_scene(const char* section, Script* head) {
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
            show_.canvas_scene = section[1] - '0';
            PlugIn* output = head->plg_Get("output");
            output->Plug(0, 0);
            plg_FreeRetired(show_);
        } catch (EngineError& e) {
            e.at_failed_request(show_);
            plg_FreeRetired(show_);
            engine_error(section, e);
        } catch (const std::bad_alloc&) {
            // Within the limits, only for want of memory on this machine.
            plg_FreeRetired(show_);
            add(Kind::kEngineError, section, 0, "", "out of memory while building the scene");
        }
    }

    void engine_error(const char* section, const EngineError& e) {
        if (has_error_at(e.line)) return;  // the static pass found it already
        // Unplaced, raised by a value the parameter check refused in this scene already.
        const auto refused = [&](const Finding& f) { return f.error() && f.line > 0 && f.section == section; };
        if (e.line == 0 && std::any_of(findings_.begin(), findings_.end(), refused)) return;
        findings_.push_back({Kind::kEngineError, e.file.empty() ? script_ : e.file, e.line, e.section.empty() ? section : e.section,
                             e.label, e.detail.empty() ? e.text : e.text + ": " + e.detail});
    }
};

}  // namespace

std::string nearest_word(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    size_t best_distance = word.size() / 2 + 1;  // more changes than that: not a misspelling
    for (const std::string& k : known) {
        std::vector<size_t> row(k.size() + 1);
        for (size_t j = 0; j <= k.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= word.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= k.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == k[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[k.size()] < best_distance) best_distance = row[k.size()], best = k;
    }
    return best;
}

ScriptFindings check_script(const DatFile& dat, const std::string& script, const std::string& text,
                            const std::string& module) {
    return ScriptChecker(dat, script, text, module).run();
}

}  // namespace tool
