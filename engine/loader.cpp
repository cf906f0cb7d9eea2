// The scene script loader: script lines built from the statements of a
// section and of the sections it includes, read from one reading of the file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/regular_file.h"
#include "engine/scene_sections.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"

namespace {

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

// The loader's error, placed at `line` of `section` (0: no line known).
[[noreturn]] void loader_error(const Show& show, const std::string& text, const std::string& section, int line) {
    EngineError error(EngineError::Kind::kEngine, text);
    error.section = section;
    error.file = show.script_file;
    error.line = line;
    throw error;
}

// Reads `section` of `text` onto `chain`, with the sections it includes;
// `from` is the include statement that asked for it, in section `from_section`
// (null for a section asked for by the driver). On an error the chain has
// been freed.
Script* load_section(Show& show, ScriptText& text, const std::string& section, Script* chain,
                     const std::string* from_section, const Statement* from) {
    std::unique_ptr<Script> owned(chain);
    // An include that cannot be followed is placed where it stands.
    const std::string& at_section = from ? *from_section : section;
    const int at_line = from ? from->first_line : 0;
    for (const std::string& s : show.loading)
        if (s == section)
            loader_error(show, plg_Format("Load_Script(): section '%s' includes itself", section.c_str()), at_section,
                         at_line);
    if (show.loading.size() >= kIncludeDepthMax)
        loader_error(show, plg_Format("Load_Script(): includes nested too deeply in section '%s'", section.c_str()),
                     at_section, at_line);
    Loading guard(show, section.c_str());

    const SectionText* found = text.section(section);
    if (!found) return owned.release();
    for (const Statement& stmt : found->statements) {
        switch (stmt.kind) {
            case Statement::Kind::kEnd:
            case Statement::Kind::kUnfinished:
                return owned.release();
            case Statement::Kind::kTooLong:
                loader_error(show,
                             plg_Format("Load_Script(): statement longer than %zu characters in section '%s'",
                                        ScriptText::kStatementMax, section.c_str()),
                             section, stmt.first_line);
            case Statement::Kind::kInclude:
                owned.reset(load_section(show, text, stmt.include, owned.release(), &section, &stmt));
                break;
            case Statement::Kind::kDeclaration: {
                // The line is built from the statement and its one line end.
                char buf[ScriptText::kStatementMax + 1];
                std::memcpy(buf, stmt.text.data(), stmt.text.size());
                buf[stmt.text.size()] = '\n';
                buf[stmt.text.size() + 1] = '\0';
                Script* s = new Script(show, buf, owned.get());
                owned.release();
                owned.reset(s);
                s->section = section;
                s->file = show.script_file;
                s->line_number = stmt.first_line;
                break;
            }
        }
    }
    return owned.release();
}

}  // namespace

std::shared_ptr<ScriptText> plg_ReadScript(const Show& show, const char* section) {
    const char* const file = show.script_file.c_str();
    const RegularFile opened = open_regular_file(file);
    std::unique_ptr<FILE, CloseFile> f(opened.stream);
    if (*opened.problem)
        loader_error(show, plg_Format("Load_Script(): scene script '%s' %s", file, opened.problem), section, 0);
    if (!f) loader_error(show, plg_Format("Load_Script(): cannot open scene script '%s'", file), section, 0);
    // As many bytes as the file had when it was opened: one that grows while
    // it is read still ends there.
    std::string bytes;
    char chunk[1 << 16];
    for (uint64_t left = opened.size; left > 0;) {
        const size_t got = std::fread(chunk, 1, size_t(std::min<uint64_t>(left, sizeof chunk)), f.get());
        if (got == 0) break;
        bytes.append(chunk, got);
        left -= got;
    }
    return std::make_shared<ScriptText>(bytes);
}

Script* Load_Script(Show& show, const char* section, Script* chain) {
    std::unique_ptr<Script> owned(chain);
    std::shared_ptr<ScriptText> text = show.script_text;
    if (!text) text = plg_ReadScript(show, section);
    return load_section(show, *text, section, owned.release(), nullptr, nullptr);
}
