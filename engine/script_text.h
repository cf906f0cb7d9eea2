// The scene script file read once: its physical lines, the sections found in
// it and each section's statements joined as the loader joins them, every
// statement with the lines it came from. The engine's loader builds its
// script lines from these statements and `kestrin-dat check` examines the
// same ones, so both read the file alike.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Statement {
    enum class Kind {
        kDeclaration,  // holds a ';': one script line
        kInclude,      // begins with '<': the section named in `include` is read here
        kEnd,          // begins with '}': the section ends
        kUnfinished,   // the file ended before the statement did: the loader drops it
        kTooLong,      // longer than a statement may be: the loader stops with an error
    };
    Kind kind = Kind::kUnfinished;
    std::string text;        // its physical lines joined, without their line ends
    int first_line = 0;      // line numbers in the file, counted from 1
    int last_line = 0;
    std::vector<int> lines;  // every physical line joined into it, comments left out
    std::string label;       // the first word, as a script line splits it
    std::string include;     // kInclude: the section named (up to a NUL byte)
};

// The statements read from one header on; a section named by several names
// (an include matching it by a name's beginning) is read only once.
struct SectionText {
    int header_line = 0;  // the header's line number
    std::vector<Statement> statements;  // the last one may be kEnd, kUnfinished or kTooLong
};

class ScriptText {
public:
    // A statement with its line end fits in this many characters.
    static constexpr size_t kStatementMax = 255;

    // Splits the file's bytes into lines: each ends at a line feed, which with
    // a carriage return before it is dropped.
    explicit ScriptText(std::string_view bytes);

    const std::vector<std::string>& lines() const { return lines_; }

    // The line number of the first line beginning with `name`, 0 when none
    // does. Found in logarithmic time: the lines sorted by text put every
    // line beginning with a name in one run, and a tree of minima over that
    // order gives the earliest of them.
    int section_header(std::string_view name) const;

    // The section named `name`, read at the first request; null when no
    // line begins with the name. The result lives as long as this object.
    const SectionText* section(std::string_view name);

private:
    std::vector<std::string> lines_;
    std::vector<int> sorted_;  // line indices in the order of their text
    std::vector<int> minima_;  // tree of the smallest index over runs of sorted_; leaves from sorted_.size()
    std::unordered_map<int, SectionText> sections_;  // by header line

    void read_statements(SectionText& section) const;
};
