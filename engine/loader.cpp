// The scene script loader: sections, statements, comments and includes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/script.h"

const char* plg_ScriptFile = "nivale.plg";

namespace {

// A statement, its lines joined and its one line end included, fits here.
constexpr size_t kStatementMax = 255;
constexpr size_t kIncludeDepthMax = 64;

// Sections being loaded, outermost first: an include of one of them is a cycle.
std::vector<std::string> loading;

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

}  // namespace

Script* Load_Script(const char* section, Script* chain) {
    FILE* f = std::fopen(plg_ScriptFile, "rb");
    if (!f) plg_Fatal("Load_Script(): cannot open scene script '%s'", plg_ScriptFile);

    for (const std::string& s : loading)
        if (s == section) {
            std::fclose(f);
            plg_Fatal("Load_Script(): section '%s' includes itself", section);
        }
    if (loading.size() >= kIncludeDepthMax) {
        std::fclose(f);
        plg_Fatal("Load_Script(): includes nested too deeply in section '%s'", section);
    }
    loading.emplace_back(section);

    std::string line;
    const size_t name_len = std::strlen(section);
    bool found = false;
    while (read_line(f, line))
        if (line.compare(0, name_len, section) == 0) {
            found = true;
            break;
        }

    // The statement so far, without its line end; every statement ends in
    // exactly one line-end character when it is examined.
    std::string stmt;
    while (found && read_line(f, line)) {
        if (!line.empty() && line[0] == '#') continue;  // comments vanish anywhere
        stmt += line;
        if (stmt.size() + 1 > kStatementMax) {
            std::fclose(f);
            plg_Fatal("Load_Script(): statement longer than %zu characters in section '%s'", kStatementMax, section);
        }
        if (stmt[0] == '}') break;
        if (stmt[0] == '<') {
            // The name less the closing character.
            std::string name = stmt.substr(1, stmt.size() >= 2 ? stmt.size() - 2 : 0);
            stmt.clear();
            chain = Load_Script(name.c_str(), chain);
            continue;
        }
        if (stmt.find(';') != std::string::npos) {
            char buf[kStatementMax + 1];
            std::memcpy(buf, stmt.data(), stmt.size());
            buf[stmt.size()] = '\n';
            buf[stmt.size() + 1] = '\0';
            chain = new Script(buf, chain);
            stmt.clear();
        }
    }
    loading.pop_back();
    std::fclose(f);
    return chain;
}
