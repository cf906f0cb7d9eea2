// The scene script loader: sections, statements, comments and includes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/regular_file.h"
#include "engine/script.h"
#include "engine/show.h"

namespace {

// A statement, its lines joined and its one line end included, fits here.
constexpr size_t kStatementMax = 255;
constexpr size_t kIncludeDepthMax = 64;

// Keeps `section` on the show's stack of sections being loaded while it
// loads: an include of one of them is a cycle.
struct Loading {
    Loading(Show& s, const char* section) : show(s) { show.loading.emplace_back(section); }
    ~Loading() { show.loading.pop_back(); }
    Show& show;
};

struct CloseFile {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads one physical line of any length without its line end ("\n" or "\r\n").
// `left` is what remains of the size the file had when it was opened: a file
// that grows while it is read still ends there.
bool read_line(FILE* f, uint64_t& left, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while (left > 0 && (c = std::fgetc(f)) != EOF) {
        --left;
        any = true;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The loader's error, placed in the section (and at the statement's first
// line when one is known).
[[noreturn]] void loader_error(const Show& show, const std::string& text, const char* section, int line) {
    EngineError error(EngineError::Kind::kEngine, text);
    error.section = section;
    error.file = show.script_file;
    error.line = line;
    throw error;
}

// Reads the rest of the section from `f` onto `chain`. On an error the chain
// has been freed.
Script* read_section(Show& show, FILE* f, uint64_t size, const char* section, Script* chain) {
    std::unique_ptr<Script> owned(chain);
    std::string line;
    const size_t name_len = std::strlen(section);
    bool found = false;
    int line_no = 0;
    uint64_t left = size;
    while (read_line(f, left, line)) {
        ++line_no;
        if (line.compare(0, name_len, section) == 0) {
            found = true;
            break;
        }
    }

    // The statement so far, without its line end; every statement ends in
    // exactly one line-end character when it is examined.
    std::string stmt;
    int stmt_line = 0;
    while (found && read_line(f, left, line)) {
        ++line_no;
        if (!line.empty() && line[0] == '#') continue;  // comments vanish anywhere
        if (stmt.empty()) stmt_line = line_no;
        stmt += line;
        if (stmt.size() + 1 > kStatementMax)
            loader_error(show, plg_Format("Load_Script(): statement longer than %zu characters in section '%s'",
                                    kStatementMax, section),
                         section, stmt_line);
        if (stmt[0] == '}') break;
        if (stmt[0] == '<') {
            // The name less the closing character.
            std::string name = stmt.substr(1, stmt.size() >= 2 ? stmt.size() - 2 : 0);
            stmt.clear();
            owned.reset(Load_Script(show, name.c_str(), owned.release()));
            continue;
        }
        if (stmt.find(';') != std::string::npos) {
            char buf[kStatementMax + 1];
            std::memcpy(buf, stmt.data(), stmt.size());
            buf[stmt.size()] = '\n';
            buf[stmt.size() + 1] = '\0';
            Script* s = new Script(show, buf, owned.get());
            owned.release();
            owned.reset(s);
            s->section = section;
            s->file = show.script_file;
            s->line_number = stmt_line;
            stmt.clear();
        }
    }
    return owned.release();
}

}  // namespace

Script* Load_Script(Show& show, const char* section, Script* chain) {
    std::unique_ptr<Script> owned(chain);
    const char* const file = show.script_file.c_str();
    const RegularFile opened = open_regular_file(file);
    std::unique_ptr<FILE, CloseFile> f(opened.stream);
    if (*opened.problem)
        loader_error(show, plg_Format("Load_Script(): scene script '%s' %s", file, opened.problem), section, 0);
    if (!f) loader_error(show, plg_Format("Load_Script(): cannot open scene script '%s'", file), section, 0);

    for (const std::string& s : show.loading)
        if (s == section)
            loader_error(show, plg_Format("Load_Script(): section '%s' includes itself", section), section, 0);
    if (show.loading.size() >= kIncludeDepthMax)
        loader_error(show, plg_Format("Load_Script(): includes nested too deeply in section '%s'", section), section,
                     0);
    Loading guard(show, section);
    return read_section(show, f.get(), opened.size, section, owned.release());
}
