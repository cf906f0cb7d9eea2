// The script checker on the statements' text as the loader joins it: includes
// that find another section, a missing ';', blanks that start a continuation
// line, text the parameter list ignores.
#include "libraries/diagnostics/script_checker.h"

#include <algorithm>
#include <cctype>

#include "engine/scene_sections.h"
#include "engine/section_walk.h"
#include "libraries/diagnostics/nearest_word.h"

namespace tool {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A continuation line that starts a declaration of its own, after a
// text that ends like one: the ';' between them is missing.
bool starts_declaration(const std::string& before, const std::string& line) {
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

}  // namespace

// Statements of `section` and the sections it includes as the loader
// joins them, each header's statements once whatever name reached it,
// no deeper than the loader reads.
class ScriptChecker::TextScan : public SectionWalk {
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

void ScriptChecker::scan_text(const char* section) {
    TextScan scan(*this);
    walk_sections(*text_, section, scan);
}

// An include finds the first line that begins with the name it gives:
// a longer section name, or a declaration whose label begins with it,
// takes it over.
void ScriptChecker::include_text(const std::string& section, const Statement& stmt) {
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
std::vector<std::string> ScriptChecker::section_names() const {
    std::vector<std::string> names;
    for (const std::string& l : text_->lines()) {
        const size_t brace = l.find('{');
        if (brace == std::string::npos || l.find(';') != std::string::npos) continue;
        const std::string name = l.substr(0, std::min(brace, l.find_first_of(" \t")));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

void ScriptChecker::statement_text(const std::string& section, const Statement& stmt) {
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

}  // namespace tool
