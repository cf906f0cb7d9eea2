/*
 * Splits a script into lines once, indexes them, then serves sections on request. The constructor
 * fills lines_, sorted_ and minima_, which stay unchanged afterwards. section gets the header's
 * line number from section_header, looks it up in sections_ and has read_statements fill a new
 * entry. Line numbers are one more than indices in lines_, which leaves 0 free to mean that no
 * line matches.
 */
#include "engine/script_text.h"

#include <algorithm>
#include <cstring>

#include "engine/script.h"

ScriptText::ScriptText(std::string_view bytes) {
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string line(bytes.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        start = end + 1;
    }
    const size_t n = lines_.size();
    sorted_.resize(n);
    for (size_t i = 0; i < n; ++i) sorted_[i] = int(i);
    std::stable_sort(sorted_.begin(), sorted_.end(), [&](int a, int b) { return lines_[size_t(a)] < lines_[size_t(b)]; });
    minima_.assign(2 * n, 0);
    for (size_t i = 0; i < n; ++i) minima_[n + i] = sorted_[i];
    // Node i holds the smaller of nodes 2i and 2i + 1, so the inner nodes are filled downwards,
    // each after its children.
    for (size_t i = n; i-- > 1;) minima_[i] = std::min(minima_[2 * i], minima_[2 * i + 1]);
}

int ScriptText::section_header(std::string_view name) const {
    const auto begins = [&](int i) { return std::string_view(lines_[size_t(i)]).substr(0, name.size()) == name; };
    const auto first = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                                        [&](int i, std::string_view n) { return std::string_view(lines_[size_t(i)]) < n; });
    const auto last = std::partition_point(first, sorted_.end(), begins);
    size_t lo = size_t(first - sorted_.begin()) + sorted_.size(), hi = size_t(last - sorted_.begin()) + sorted_.size();
    int best = -1;
    for (; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1) best = best < 0 ? minima_[lo] : std::min(best, minima_[lo]), ++lo;
        if (hi & 1) --hi, best = best < 0 ? minima_[hi] : std::min(best, minima_[hi]);
    }
    return best + 1;
}

const SectionText* ScriptText::section(std::string_view name) {
    const int header = section_header(name);
    if (header == 0) return nullptr;
    // An unordered_map keeps its elements in place as it grows, so pointers returned earlier stay
    // valid.
    auto [it, added] = sections_.try_emplace(header);
    if (added) {
        it->second.header_line = header;
        read_statements(it->second);
    }
    return &it->second;
}

// Joins the physical lines after the header into statements: comment lines
// vanish wherever they stand, and a statement goes on until it begins with
// '}' or '<' or holds a ';'. Each statement examined ends in one line-end
// character, which the next joined line overwrites, so lines join without a
// separator.
void ScriptText::read_statements(SectionText& section) const {
    Statement stmt;
    const auto finish = [&](Statement::Kind kind) {
        stmt.kind = kind;
        stmt.last_line = stmt.lines.back();
        if (kind == Statement::Kind::kInclude) {
            // The name less the closing character; a NUL byte ends it.
            std::string name = stmt.text.substr(1, stmt.text.size() >= 2 ? stmt.text.size() - 2 : 0);
            name.resize(std::strlen(name.c_str()));
            stmt.include = std::move(name);
        } else if (kind != Statement::Kind::kEnd) {
            std::string copy = stmt.text;
            stmt.label = std::string(split_line(copy.data()).label);
        }
        section.statements.push_back(std::move(stmt));
        stmt = Statement();
    };
    // header_line counts from 1, so used as an index it already means the line after the header.
    for (size_t i = size_t(section.header_line); i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        if (!line.empty() && line[0] == '#') continue;
        if (stmt.text.empty()) {  // blank lines vanish
            stmt.lines.clear();
            stmt.first_line = int(i) + 1;
        }
        stmt.lines.push_back(int(i) + 1);
        stmt.text += line;
        // The added one is the line end: 254 characters pass, 255 do not. Tested first, so an
        // overlong line beginning with '}' gives kTooLong, not kEnd.
        if (stmt.text.size() + 1 > kStatementMax) return finish(Statement::Kind::kTooLong);
        if (stmt.text[0] == '}') return finish(Statement::Kind::kEnd);
        if (stmt.text[0] == '<')
            finish(Statement::Kind::kInclude);
        else if (stmt.text.find(';') != std::string::npos)
            finish(Statement::Kind::kDeclaration);
    }
    if (!stmt.text.empty()) finish(Statement::Kind::kUnfinished);
}
