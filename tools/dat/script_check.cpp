#include "tools/dat/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/error.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "engine/show.h"
#include "formats/animation_format.h"
#include "tools/common/input_file.h"
#include "tools/common/printable.h"
#include "tools/dat/song_reach.h"
#include "tools/dat/check.h"

namespace tool {

namespace {

const char* const kSections[7] = {"b0.plg", "b1.plg", "b2.plg", "b3.plg", "b4.plg", "b5.plg", "b6.plg"};

// Sections included inside one another this deep are refused by the
// engine's loader; the check stops there too, with the loader's words.
constexpr int kIncludeDepthMax = 64;

// The script's lines as the loader reads them (line ends "\n" or "\r\n"),
// split once, with the first line that begins with a given section name
// found in logarithmic time: lines sorted by text put every line beginning
// with a name in one run, and a tree of minima over that order gives the
// earliest of them.
class ScriptLines {
public:
    explicit ScriptLines(const std::string& text) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(std::move(line));
            start = end + 1;
        }
        sorted_.resize(lines_.size());
        for (size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = int(i);
        std::stable_sort(sorted_.begin(), sorted_.end(), [&](int a, int b) { return lines_[size_t(a)] < lines_[size_t(b)]; });
        const size_t n = sorted_.size();
        minima_.assign(2 * n, 0);
        for (size_t i = 0; i < n; ++i) minima_[n + i] = sorted_[i];
        for (size_t i = n; i-- > 1;) minima_[i] = std::min(minima_[2 * i], minima_[2 * i + 1]);
    }

    const std::vector<std::string>& lines() const { return lines_; }

    // The index of the first line beginning with `name`, or -1.
    int section_start(const std::string& name) const {
        const auto begins = [&](int i) { return lines_[size_t(i)].compare(0, name.size(), name) == 0; };
        const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                                            [&](int i, const std::string& n) { return lines_[size_t(i)] < n; });
        const auto last = std::partition_point(first, sorted_.end(), begins);
        size_t lo = size_t(first - sorted_.begin()) + sorted_.size(), hi = size_t(last - sorted_.begin()) + sorted_.size();
        int best = -1;
        for (; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1) best = best < 0 ? minima_[lo] : std::min(best, minima_[lo]), ++lo;
            if (hi & 1) --hi, best = best < 0 ? minima_[hi] : std::min(best, minima_[hi]);
        }
        return best;
    }

private:
    std::vector<std::string> lines_;
    std::vector<int> sorted_;  // line indices in the order of their text
    std::vector<int> minima_;  // tree of the smallest index over runs of sorted_; leaves from sorted_.size()
};

// How a parameter's value is read.
enum class Kind {
    kInput,   // a number or the label of another line (plg_Parse)
    kNumber,  // a number only (num_Parse)
    kName,    // an archive entry (str_Parse)
    kKey,     // 'c or a scan code
    kList,    // numbers up to the end of the parameter word
};

struct Param {
    const char* name;  // a trailing '#' stands for the numbers 1, 2, ...
    Kind kind;
};

struct TypeWord {
    const char* word;
    std::vector<Param> params;
};

// The type words and the parameters each one reads (the engine looks them up
// in lower case, so only lower-case names in a script are found).
const std::vector<TypeWord>& kTypeWords() {
    static const std::vector<TypeWord> words = {
        {"texture", {{"in", Kind::kName}}},
        {"screen",
         {{"in", Kind::kInput}, {"pal", Kind::kName}, {"shade", Kind::kInput}, {"xres", Kind::kNumber},
          {"yres", Kind::kNumber}}},
        {"oscilator",
         {{"add", Kind::kInput}, {"amp", Kind::kInput}, {"fce", Kind::kInput}, {"freq", Kind::kInput},
          {"phase", Kind::kInput}, {"time", Kind::kInput}}},
        {"constant", {{"k", Kind::kNumber}}},
        {"window",
         {{"in", Kind::kInput}, {"win", Kind::kInput}, {"x", Kind::kInput}, {"y", Kind::kInput}, {"w", Kind::kInput},
          {"h", Kind::kInput}}},
        {"mixer",
         {{"in", Kind::kInput}, {"tex", Kind::kInput}, {"bump", Kind::kInput}, {"op", Kind::kInput},
          {"int", Kind::kInput}}},
        {"path",
         {{"num", Kind::kNumber}, {"type", Kind::kInput}, {"y", Kind::kList}, {"time", Kind::kInput},
          {"org", Kind::kInput}, {"scale", Kind::kInput}}},
        {"key",
         {{"inc", Kind::kKey}, {"dec", Kind::kKey}, {"min", Kind::kInput}, {"max", Kind::kInput},
          {"start", Kind::kInput}, {"step", Kind::kInput}}},
        {"fork",
         {{"num", Kind::kNumber}, {"type", Kind::kInput}, {"on", Kind::kKey}, {"time", Kind::kInput},
          {"key", Kind::kKey}, {"inc", Kind::kKey}, {"dec", Kind::kKey}, {"k#", Kind::kKey}, {"s#", Kind::kInput},
          {"t#", Kind::kNumber}, {"in", Kind::kInput}}},
        {"mouse", {{"axis", Kind::kInput}, {"min", Kind::kInput}, {"max", Kind::kInput}}},
        {"selector",
         {{"num", Kind::kNumber}, {"type", Kind::kInput}, {"key", Kind::kKey}, {"inc", Kind::kKey},
          {"dec", Kind::kKey}, {"k#", Kind::kKey}, {"v#", Kind::kInput}}},
        {"blender",
         {{"ani", Kind::kName}, {"in", Kind::kInput}, {"frame", Kind::kInput}, {"x", Kind::kInput},
          {"y", Kind::kInput}}},
    };
    return words;
}

const TypeWord* find_type(const std::string& word) {
    for (const TypeWord& t : kTypeWords())
        if (word == t.word) return &t;
    return nullptr;
}

const Param* find_param(const TypeWord& type, const std::string& name) {
    for (const Param& p : type.params) {
        const size_t n = std::strlen(p.name);
        if (p.name[n - 1] == '#') {
            if (name.size() >= n && name.compare(0, n - 1, p.name, n - 1) == 0 &&
                std::all_of(name.begin() + long(n - 1), name.end(), [](char c) { return std::isdigit((unsigned char)c); }))
                return &p;
        } else if (name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// What the engine takes for a number: a sign or a digit first.
bool engine_number(const std::string& v) {
    return !v.empty() && (v[0] == '+' || v[0] == '-' || std::isdigit((unsigned char)v[0]));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One problem and where it is.
struct Finding {
    bool error;
    std::string file;
    int line;
    std::string section, label, message;

    // Names from the script and the archive may hold any byte: everything
    // but the file's own path is shown with control bytes escaped.
    std::string text() const {
        std::string s = file;
        if (line > 0) s += ":" + std::to_string(line);
        if (!section.empty()) s += ": " + files::printable(section);
        if (!label.empty()) s += " '" + files::printable(label) + "'";
        return s + ": " + (error ? "" : "warning: ") + files::printable(message);
    }
};

class ScriptChecker {
public:
    ScriptChecker(const DatFile& dat, const std::string& script, const std::string& text)
        : dat_(dat), script_(script), text_(text) {
        show_.dat = engine_archive(dat);
        show_.script_file = script;
    }

    ScriptFindings run() {
        for (const char* section : kSections) check_section(section);
        check_song_reaches_scenes();
        // A line of an included section counts as used when any scene uses it.
        for (const auto& [place, line] : declared_)
            if (!line.used) add(false, line.section, line.number, line.label, "label never used");
        for (const Finding& f : findings_) {
            if (!printed_.insert(f.text()).second) continue;  // an included section checked again
            (f.error ? out_.errors : out_.warnings).push_back(f.text());
        }
        return out_;
    }

private:
    const DatFile& dat_;
    const std::string& script_;
    const ScriptLines text_;
    Show show_;  // the engine's loaders read the script and the archive through it
    ScriptFindings out_;
    std::vector<Finding> findings_;
    std::set<std::string> printed_;
    struct Declared {
        std::string section, label;
        int number;
        bool used;
    };
    std::map<std::pair<std::string, int>, Declared> declared_;  // by section and line
    std::map<std::string, int> section_lines_;                  // each section's first line

    void add(bool error, const std::string& section, int line, const std::string& label, const std::string& message) {
        findings_.push_back({error, script_, line, section, label, message});
    }

    bool has_error_at(int line) const {
        for (const Finding& f : findings_)
            if (f.error && f.line == line && line > 0) return true;
        return false;
    }

    // --- the text as the loader reads it ------------------------------------

    // Statements of `section` (and the sections it includes, `depth` deep)
    // line by line, as the loader joins them.
    void scan_text(const std::string& section, std::set<std::string>& seen, int depth) {
        if (!seen.insert(section).second) return;
        if (depth >= kIncludeDepthMax) {
            add(true, section, 0, "", "Load_Script(): includes nested too deeply in section '" + section + "'");
            return;
        }
        const std::vector<std::string>& lines = text_.lines();
        const int found = text_.section_start(section);
        if (found < 0) return;
        size_t i = size_t(found);
        section_lines_.try_emplace(section, int(i) + 1);
        std::string stmt;
        int start = 0, closing = 0;
        std::vector<int> indented;  // continuation lines of the statement that begin with blanks
        for (++i; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const int number = int(i) + 1;
            if (!l.empty() && l[0] == '#') continue;
            if (stmt.empty()) {
                start = number;
                closing = 0;
                indented.clear();
            } else {
                if (!l.empty() && is_blank(l[0])) indented.push_back(number);
                if (!l.empty() && l[0] == '}' && !closing) closing = number;
            }
            stmt += l;
            if (stmt[0] == '}') return;
            if (stmt[0] == '<') {
                std::string name = stmt.substr(1, stmt.size() >= 2 ? stmt.size() - 2 : 0);
                name.resize(std::strlen(name.c_str()));  // the loader takes the name as a C string
                stmt.clear();
                scan_text(name, seen, depth + 1);
                continue;
            }
            if (stmt.find(';') != std::string::npos || stmt.size() + 1 > 255) {
                statement_text(section, start, closing, indented, stmt);
                if (stmt.size() + 1 > 255) return;  // the loader stops here
                stmt.clear();
            }
        }
        if (!stmt.empty()) statement_text(section, start, closing, indented, stmt);
    }

    void statement_text(const std::string& section, int start, int closing, const std::vector<int>& indented,
                        const std::string& stmt) {
        // The words as the line is split: ':' or '=' first, then ';' '(' ')'.
        std::string s = stmt;
        bool mode = false;
        for (char& ch : s) {
            if (!mode && (ch == ':' || ch == '=')) ch = ' ', mode = true;
            if (ch == ';' || ch == '(' || ch == ')') ch = ' ';
        }
        std::vector<std::string> words;
        size_t p = 0;
        while (p < s.size()) {
            while (p < s.size() && is_blank(s[p])) ++p;
            const size_t b = p;
            while (p < s.size() && !is_blank(s[p])) ++p;
            if (p > b) words.push_back(s.substr(b, p - b));
        }
        const std::string label = words.empty() ? "" : words[0];
        for (int number : indented)
            add(false, section, number, label,
                "continuation line begins with blanks; they become part of the statement from line " +
                    std::to_string(start));
        if (closing) {
            add(true, section, start, label,
                "the statement runs over the section's closing '}' at line " + std::to_string(closing) +
                    ": its ';' is missing");
            return;
        }
        if (words.size() > 3) {
            std::string rest = words[3];
            for (size_t w = 4; w < words.size(); ++w) rest += " " + words[w];
            add(false, section, start, label, "text after a blank in the parameter list is ignored: '" + rest + "'");
        }
    }

    // --- the statements as the engine reads them ----------------------------

    void check_section(const char* section) {
        std::set<std::string> seen;
        scan_text(section, seen, 0);

        std::unique_ptr<Script> head;
        try {
            head.reset(Load_Script(show_, section, nullptr));
        } catch (const EngineError& e) {
            engine_error(section, e);
            return;
        }
        if (!head) {
            add(true, section, 0, "", "missing, or holds no declaration");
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
            add(true, section, 0, "", "no line labelled 'output'");
        } else {
            for (Script* s : lines) {
                Declared& d = declared_.try_emplace({s->section, s->line_number}, Declared{s->section, s->label, s->line_number, false}).first->second;
                d.used |= used.count(s->label) > 0 || !*s->label;
            }
            build_scene(section, head.get());
        }
    }

    void check_statement(const Script& s, const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
        const std::string section = s.section, label = s.label;
        const int at = s.line_number;
        const TypeWord* type = find_type(s.type);
        if (!type) {
            std::vector<std::string> known;
            for (const TypeWord& t : kTypeWords()) known.push_back(t.word);
            const std::string near = nearest_word(lower(s.type), known);
            add(true, section, at, label,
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
        for (const std::string& item : items) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) {
                if (!in_list) add(false, section, at, label, "'" + item + "' is not a name=value parameter; ignored");
                continue;
            }
            in_list = false;
            const std::string name = item.substr(0, eq), value = item.substr(eq + 1);
            const Param* param = find_param(*type, name);
            if (!param) {
                if (find_param(*type, lower(name)))
                    add(false, section, at, label,
                        "parameter '" + name + "' is written in capitals and ignored; write " + lower(name) + "=");
                else
                    add(false, section, at, label,
                        "parameter '" + name + "' is ignored: " + s.type + " has none of that name");
                continue;
            }
            if (!named.insert(name).second) continue;  // the engine reads the first only
            check_value(s, *param, value, labels, used);
            in_list = param->kind == Kind::kList;
        }
    }

    void check_value(const Script& s, const Param& param, const std::string& value,
                     const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
        const std::string section = s.section, label = s.label;
        const int at = s.line_number;
        const bool starts_with_point = value.size() >= 2 && value[0] == '.' && std::isdigit((unsigned char)value[1]);
        switch (param.kind) {
            case Kind::kInput:
                if (starts_with_point) {
                    add(true, section, at, label,
                        std::string(param.name) + "=" + value + ": '" + value + "' is not a number here: write 0" + value);
                } else if (!value.empty() && !engine_number(value)) {
                    if (!labels.count(value))
                        add(true, section, at, label, std::string(param.name) + "=" + value + ": label '" + value + "' is not defined");
                    else
                        used.insert(value);
                }
                break;
            case Kind::kNumber:
                if (!starts_with_point && !engine_number(value))
                    add(true, section, at, label, std::string(param.name) + "=" + value + ": '" + value + "' is not a number");
                break;
            case Kind::kName:
                check_name(s, param, value);
                break;
            case Kind::kKey:
            case Kind::kList:
                break;
        }
    }

    void check_name(const Script& s, const Param& param, const std::string& value) {
        const std::string section = s.section, label = s.label, type = s.type;
        const int at = s.line_number;
        const char* what = type == "blender" ? "animation" : type == "screen" ? "palette" : "picture";
        if (value.empty()) {
            add(true, section, at, label, std::string("no ") + param.name + "= name");
            return;
        }
        const int i = find_entry(dat_, value);
        if (i < 0) {
            add(true, section, at, label, std::string(what) + " '" + value + "' is not in the archive");
            return;
        }
        const DatEntry& e = dat_.entries[size_t(i)];
        if (type == "blender") {
            out_.animations.insert(e.name);
            check_layers(s, e);
        } else if (type == "screen") {
            out_.palettes.insert(e.name);
        } else {
            out_.pictures.insert(e.name);
            check_picture(s, e);
        }
    }

    void check_picture(const Script& s, const DatEntry& e) {
        png_record* rec = nullptr;
        if (decode_entry(dat_, e, rec) != 0) return;  // the entry check reports it
        if (rec->channels == 2 || rec->channels == 4)
            add(true, s.section, s.line_number, s.label,
                "picture '" + e.name + "' has an alpha channel; the engine loads it as all 0");
        else if (rec->channels == 1 && rec->has_palette)
            add(false, s.section, s.line_number, s.label,
                "picture '" + e.name + "' is a palette PNG; its indices become grey levels");
        free_record(rec);
    }

    void check_layers(const Script& s, const DatEntry& e) {
        AnimationFile anim;
        std::string error;
        if (!e.inside || !animation_read(dat_.data(e), size_t(e.size), &anim, &error)) return;  // reported by the entry check
        std::set<std::string> done;
        for (const AnimationLayer& l : anim.layers) {
            const int i = find_entry(dat_, l.picture + ".png");
            if (i < 0 || !done.insert(l.picture).second) continue;
            png_record* rec = nullptr;
            if (decode_entry(dat_, dat_.entries[size_t(i)], rec) != 0) continue;
            if (rec->width != rec->height)
                add(false, s.section, s.line_number, s.label,
                    "animation '" + e.name + "': layer picture '" + l.picture + ".png' is " +
                        std::to_string(rec->width) + " x " + std::to_string(rec->height) +
                        ", not square; it is centred on a square");
            free_record(rec);
        }
    }

    // --- the song ------------------------------------------------------------

    // The production's module lies beside the script; a scene the song's
    // first pass never shows is warned about at its section's first line.
    void check_song_reaches_scenes() {
        const std::string module = (std::filesystem::path(script_).parent_path() / "nivale.xm").string();
        // A folder or a special file where the song belongs is an error; a
        // song that is missing or does not parse only leaves the scenes unchecked.
        std::string problem;
        std::error_code missing;
        if (!files::check_regular_file(module, &problem) && std::filesystem::exists(module, missing)) {
            findings_.push_back({true, module, 0, "", "", problem.substr(problem.rfind(": ") + 2)});
            return;
        }
        kestrin::xm::Module song;
        std::string reason;
        if (!load_song(module, song, reason)) {
            findings_.push_back(
                {false, module, 0, "", "", "cannot be read (" + reason + "); the scenes the song reaches are not checked"});
            return;
        }
        const std::array<bool, 7> reached = scenes_in_one_pass(song);
        for (int i = 0; i < 7; ++i) {
            const auto at = section_lines_.find(kSections[i]);
            if (reached[size_t(i)] || at == section_lines_.end()) continue;  // a missing section is an error already
            add(false, kSections[i], at->second, "",
                "scene " + std::to_string(i + 1) + " is never shown: the song never reaches it in one pass");
        }
    }

    // --- the scene built by the engine --------------------------------------

    void build_scene(const char* section, Script* head) {
        try {
            head->set_Master(head);
            PlugIn* output = head->plg_Get("output");
            output->Plug(0, 0);
            plg_FreeRetired(show_);
        } catch (const EngineError& e) {
            plg_FreeRetired(show_);
            engine_error(section, e);
        }
    }

    void engine_error(const char* section, const EngineError& e) {
        if (has_error_at(e.line)) return;  // the static pass found it already
        findings_.push_back({true, e.file.empty() ? script_ : e.file, e.line,
                             e.section.empty() ? section : e.section, e.label, e.text});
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

ScriptFindings check_script(const DatFile& dat, const std::string& script, const std::string& text) {
    return ScriptChecker(dat, script, text).run();
}

}  // namespace tool
