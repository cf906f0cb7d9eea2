/*
 * Turns the statements of the cues section into a table of song places and a list of problems.
 * CueReader takes the declarations one by one and notes what is wrong instead of stopping, so one
 * pass can collect several problems. The order of the cues is checked after the last statement,
 * because they may be written in any order. Strictness comes at the end: plg_ReadCues throws the
 * refused problem with the lowest line, and plg_UseCues turns that exception into false.
 */
#include "engine/scene_cues.h"

#include <memory>
#include <string_view>

#include "engine/error.h"
#include "engine/scene_sections.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"

namespace {

// Places a song can have: orders and rows are counted in bytes.
constexpr unsigned kPlaceMax = 255;

// A whole number 0 ... kPlaceMax written in digits only.
bool read_place(std::string_view text, unsigned& value) {
    // Three characters keep v at 999 or less, so the sum cannot overflow before the range test.
    // "007" gives 7, "0007" is too long and "256" is out of range; `value` is written only on
    // success.
    if (text.empty() || text.size() > 3) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > kPlaceMax) return false;
    value = v;
    return true;
}

// The scene a label names: 1 ... 6 for s2 ... s7, -1 for anything else.
int scene_of(std::string_view label) {
    if (label.size() != 2 || label[0] != 's' || label[1] < '2' || label[1] > '7') return -1;
    return scene_of_number(label[1] - '0');
}

std::string place_text(unsigned order, unsigned row) {
    return "order " + std::to_string(order) + ", row " + std::to_string(row);
}

// A line that begins like a cue: a label, ':' or '=', then "cue(".
bool starts_cue(std::string_view line) {
    size_t p = 0;
    const auto blanks = [&] {
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    };
    blanks();
    const size_t label = p;
    while (p < line.size() && line[p] != ':' && line[p] != '=' && line[p] != ' ' && line[p] != '\t') ++p;
    if (p == label) return false;
    blanks();
    if (p >= line.size() || (line[p] != ':' && line[p] != '=')) return false;
    ++p;
    blanks();
    return line.substr(p, 3) == "cue";
}

// What to say when a line of the cue after its first begins with '}': the
// statement runs over the section's end for want of its ';'. "" when none does.
std::string runs_over_brace(const Statement& stmt, const std::vector<std::string>& lines) {
    // Line numbers count from 1 and `lines` from 0, hence the - 1. The search starts at the second
    // line because the advice names the line before the brace; a '}' behind leading blanks does
    // not count.
    for (size_t i = 1; i < stmt.lines.size(); ++i)
        if (lines[size_t(stmt.lines[i] - 1)].starts_with('}'))
            return "the cue has no ';': it runs over the section's closing '}' at line " +
                   std::to_string(stmt.lines[i]) + "; end line " + std::to_string(stmt.lines[i - 1]) + " with ';'";
    return "";
}

// Holds the CueReading and the file's lines by reference, so both must outlive it. Pass every
// declaration to statement first, then call check_order once: a second call would report the same
// order problems again.
class CueReader {
public:
    CueReader(CueReading& out, const std::vector<std::string>& lines) : out_(out), lines_(lines) {}

    void statement(const Statement& stmt) {
        // split_line writes blanks into its buffer and returns views into it, so it gets a copy
        // that lives as long as `words`. For s2: cue(order=2,row=26); the words are s2, cue and
        // order=2,row=26.
        std::string copy = stmt.text;
        const LineWords words = split_line(copy.data());
        const std::string label(words.label);
        const auto problem = [&](CueProblem::Kind kind, const std::string& message) {
            out_.problems.push_back({kind, stmt.first_line, label, message});
        };
        if (words.type != "cue") {
            problem(CueProblem::Kind::kStatement, "'" + std::string(words.type) +
                                                      "' is no cue: the cues section holds lines like "
                                                      "s2: cue(order=2,row=0);");
            return;
        }
        const int scene = scene_of(label);
        if (scene < 0) {
            problem(CueProblem::Kind::kScene, "a cue starts one of the scenes s2 ... s7 (scene 1 starts the show)");
            return;
        }
        bool have_order = false, have_row = false, good = true;
        unsigned order = 0, row = 0;
        std::string_view items = words.word;
        while (!items.empty()) {
            const size_t comma = items.find(',');
            const std::string_view item = items.substr(0, comma);
            items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 1);
            if (item.empty()) continue;
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos) {
                problem(CueProblem::Kind::kParameter, "'" + std::string(item) + "' is not a name=value parameter; ignored");
                continue;
            }
            const std::string_view name = item.substr(0, eq), value = item.substr(eq + 1);
            bool* have = name == "order" ? &have_order : name == "row" ? &have_row : nullptr;
            if (!have) {
                problem(CueProblem::Kind::kParameter,
                        "a cue reads order= and row= only; '" + std::string(name) + "=' is ignored");
                continue;
            }
            if (*have) {
                problem(CueProblem::Kind::kParameter, std::string(name) + "= given again; the first one counts");
                continue;
            }
            *have = true;
            // The parameter is already marked as given, so order=300 yields one kPlace problem and
            // not "no order= given" as well. A later order=5 does not repair it.
            if (!read_place(value, name == "order" ? order : row)) {
                problem(CueProblem::Kind::kPlace, std::string(name) + "=" + std::string(value) +
                                                      " is not a place in a song: a whole number 0 ... 255");
                good = false;
            }
        }
        // A line of the statement that starts a cue of its own: the ';' before
        // it is missing, and what is ignored is that cue.
        // One that runs over the section's '}' into what follows: the cue is
        // read as written, the text after it ignored.
        const std::string over = runs_over_brace(stmt, lines_);
        if (!over.empty()) problem(CueProblem::Kind::kJoined, over);
        bool joined = !over.empty();
        // Stops at the first joined cue, so one missing ';' gives one message. When s3:
        // cue(order=5,row=0); is joined to an s2 cue, its text lands in words.rest, which is why
        // `joined` also silences the message about ignored text.
        for (size_t i = 1; i < stmt.lines.size() && !joined; ++i) {
            const std::string& line = lines_[size_t(stmt.lines[i] - 1)];
            if (!starts_cue(line)) continue;
            problem(CueProblem::Kind::kJoined, "the cue has no ';': line " + std::to_string(stmt.lines[i]) + " ('" +
                                                   line + "') is joined to it and its cue is lost; end line " +
                                                   std::to_string(stmt.lines[i - 1]) + " with ';'");
            joined = true;
        }
        if (!joined && !words.rest.empty())
            problem(CueProblem::Kind::kParameter,
                    "text after a blank in the parameter list is ignored: '" + std::string(words.rest) + "'");
        for (const auto& [have, name] : {std::pair{have_order, "order"}, std::pair{have_row, "row"}})
            if (!have) {
                problem(CueProblem::Kind::kPlace, std::string("no ") + name + "= given");
                good = false;
            }
        if (out_.lines[scene] > 0) {
            problem(CueProblem::Kind::kDuplicate, "a second cue for scene " + std::to_string(scene_number(scene)) +
                                                      " (the first is at line " + std::to_string(out_.lines[scene]) +
                                                      ")");
            return;
        }
        // Recorded even when the place could not be read, so a second cue for the scene is a
        // duplicate and cannot quietly replace the broken one.
        out_.lines[scene] = stmt.first_line;
        labels_[scene] = label;
        // A cue without a whole place stays out of `cued`; check_order then skips it and raises no
        // further problem from its zeros.
        if (!good) return;
        out_.cues.cued[scene] = true;
        out_.cues.order[scene] = order;
        out_.cues.row[scene] = row;
    }

    // Every cue must come after the cue of the scene before it: scenes only
    // move forward, so an earlier one would never be shown.
    void check_order() {
        const SceneCues& c = out_.cues;
        int before = -1;
        for (int scene = 1; scene < 7; ++scene) {
            if (!c.cued[scene]) continue;
            // The comparison is with the nearest cued scene before this one: without s3, s4 is
            // measured against s2. Equal places fail too, since s2 and s3 both at order 5, row 0
            // would leave s2 no time.
            if (before > 0 && (c.order[scene] < c.order[before] ||
                               (c.order[scene] == c.order[before] && c.row[scene] <= c.row[before])))
                out_.problems.push_back(
                    {CueProblem::Kind::kOrder, out_.lines[scene], labels_[scene],
                     "starts at " + place_text(c.order[scene], c.row[scene]) + ", not after s" +
                         std::to_string(scene_number(before)) + " at " + place_text(c.order[before], c.row[before]) +
                         ": scene " + std::to_string(scene_number(before)) + " would never be shown"});
            // Moves on even after a problem: with s2 at order 5, s3 at order 3 and s4 at order 4,
            // only s3 is reported.
            before = scene;
        }
    }

private:
    CueReading& out_;
    const std::vector<std::string>& lines_;  // the file's lines
    std::string labels_[7];
};

}  // namespace

CueReading read_scene_cues(ScriptText& text) {
    CueReading out;
    const SectionText* section = text.section(kCueSection);
    // header_line stays 0 here, so present() is false. An empty section is different: it is
    // present, with no scene cued.
    if (!section) return out;
    out.header_line = section->header_line;
    CueReader reader(out, text.lines());
    for (const Statement& stmt : section->statements) {
        const auto problem = [&](const std::string& message) {
            out.problems.push_back({CueProblem::Kind::kStatement, stmt.first_line, stmt.label, message});
        };
        // Has to stand before the switch, where a break would leave only the switch and not the
        // loop.
        if (stmt.kind == Statement::Kind::kEnd) break;
        switch (stmt.kind) {
            case Statement::Kind::kDeclaration:
                reader.statement(stmt);
                break;
            case Statement::Kind::kInclude:
                problem("the cues section includes nothing; write its cues in it");
                break;
            case Statement::Kind::kUnfinished: {
                const std::string over = runs_over_brace(stmt, text.lines());
                problem(over.empty() ? "the file ends before this statement's ';'" : over);
                break;
            }
            case Statement::Kind::kTooLong:
                problem("statement longer than " + std::to_string(ScriptText::kStatementMax) + " characters");
                break;
            case Statement::Kind::kEnd:
                break;
        }
    }
    reader.check_order();
    return out;
}

std::optional<SceneCues> plg_ReadCues(Show& show) {
    std::shared_ptr<ScriptText> text = show.script_text;
    if (!text) text = plg_ReadScript(show, kCueSection);
    const CueReading reading = read_scene_cues(*text);
    if (!reading.present()) return std::nullopt;
    const CueProblem* first = nullptr;
    // check_order adds its problems last, so the list is not sorted by line and the lowest has to
    // be searched for. The strict < keeps the first one found within a statement.
    for (const CueProblem& p : reading.problems)
        if (p.refused() && (!first || p.line < first->line)) first = &p;
    if (first) {
        EngineError error(EngineError::Kind::kEngine, "cue(): " + first->message);
        error.section = kCueSection;
        error.label = first->label;
        error.file = show.script_file;
        error.line = first->line;
        throw error;
    }
    return reading.cues;
}

bool plg_UseCues(const char* script) {
    Show show;
    show.script_file = script;
    try {
        // MUSIC_cues is reached only after the reading has succeeded, so an EngineError leaves the
        // table alone. Other exceptions pass through to the caller.
        const std::optional<SceneCues> cues = plg_ReadCues(show);
        MUSIC_cues(cues ? &*cues : nullptr);
        return true;
    } catch (const EngineError&) {
        return false;
    }
}
