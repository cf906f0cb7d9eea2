// The scene script loader: sections, statements, comments and includes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/script.h"

const char* plg_ScriptFile = "nivale.plg";

namespace {

// A statement, its lines joined and its one line end included, fits here.
constexpr size_t kStatementMax = 255;
constexpr size_t kIncludeDepthMax = 64;

// Sections being loaded, outermost first: an include of one of them is a cycle.
std::vector<std::string> loading;

struct Loading {
    explicit Loading(const char* section) { loading.emplace_back(section); }
    ~Loading() { loading.pop_back(); }
};

struct CloseFile {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads one physical line of any length without its line end ("\n" or "\r\n").
bool read_line(FILE* f, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// The loader's error, placed in the section (and at the statement's first
// line when one is known).
[[noreturn]] void loader_error(const std::string& text, const char* section, int line) {
    plg_Error error(plg_Error::Kind::Engine, text);
    error.section = section;
    error.file = plg_ScriptFile;
    error.line = line;
    throw error;
}

// Reads the rest of the section from `f` onto `chain`. On an error the chain
// has been freed.
Script* read_section(FILE* f, const char* section, Script* chain) {
    std::unique_ptr<Script> owned(chain);
    std::string line;
    const size_t name_len = std::strlen(section);
    bool found = false;
    int line_no = 0;
    while (read_line(f, line)) {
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
    while (found && read_line(f, line)) {
        ++line_no;
        if (!line.empty() && line[0] == '#') continue;  // comments vanish anywhere
        if (stmt.empty()) stmt_line = line_no;
        stmt += line;
        if (stmt.size() + 1 > kStatementMax)
            loader_error(plg_Format("Load_Script(): statement longer than %zu characters in section '%s'",
                                    kStatementMax, section),
                         section, stmt_line);
        if (stmt[0] == '}') break;
        if (stmt[0] == '<') {
            // The name less the closing character.
            std::string name = stmt.substr(1, stmt.size() >= 2 ? stmt.size() - 2 : 0);
            stmt.clear();
            owned.reset(Load_Script(name.c_str(), owned.release()));
            continue;
        }
        if (stmt.find(';') != std::string::npos) {
            char buf[kStatementMax + 1];
            std::memcpy(buf, stmt.data(), stmt.size());
            buf[stmt.size()] = '\n';
            buf[stmt.size() + 1] = '\0';
            Script* s = new Script(buf, owned.get());
            owned.release();
            owned.reset(s);
            s->section = section;
            s->file = plg_ScriptFile;
            s->line_number = stmt_line;
            stmt.clear();
        }
    }
    return owned.release();
}

}  // namespace

Script* Load_Script(const char* section, Script* chain) {
    std::unique_ptr<Script> owned(chain);
    std::unique_ptr<FILE, CloseFile> f(std::fopen(plg_ScriptFile, "rb"));
    if (!f) loader_error(plg_Format("Load_Script(): cannot open scene script '%s'", plg_ScriptFile), section, 0);

    for (const std::string& s : loading)
        if (s == section) loader_error(plg_Format("Load_Script(): section '%s' includes itself", section), section, 0);
    if (loading.size() >= kIncludeDepthMax)
        loader_error(plg_Format("Load_Script(): includes nested too deeply in section '%s'", section), section, 0);
    Loading guard(section);
    return read_section(f.get(), section, owned.release());
}
