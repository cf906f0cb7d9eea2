// The scene script loader: script lines built from the statements of a
// section and of the sections it includes, read from one reading of the file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "base/regular_file.h"
#include "engine/scene_sections.h"
#include "engine/section_walk.h"
#include "engine/script.h"
#include "engine/script_text.h"
#include "engine/show.h"

namespace {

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

// Reads a section onto `chain` with the sections it includes, each include
// where it stands and as often as it stands; the show's stack of sections
// being loaded finds a cycle. On an error the chain is freed with the walk.
class SectionLoader : public SectionWalk {
public:
    SectionLoader(Show& show, Script* chain) : show_(show), owned_(chain) {}
    Script* release() { return owned_.release(); }

    bool enter(const std::string& section, const SectionText*, size_t, const std::string* from_section,
               const Statement* from) override {
        // An include that cannot be followed is placed where it stands.
        const std::string& at_section = from ? *from_section : section;
        const int at_line = from ? from->first_line : 0;
        for (const std::string& s : show_.loading)
            if (s == section)
                loader_error(show_, plg_Format("Load_Script(): section '%s' includes itself", section.c_str()),
                             at_section, at_line);
        if (show_.loading.size() >= kIncludeDepthMax)
            loader_error(show_,
                         plg_Format("Load_Script(): includes nested too deeply in section '%s'", section.c_str()),
                         at_section, at_line);
        show_.loading.emplace_back(section);
        return true;
    }

    void leave(const std::string&) override { show_.loading.pop_back(); }

    bool statement(const std::string& section, const Statement& stmt) override {
        switch (stmt.kind) {
            case Statement::Kind::kUnfinished:
                return false;
            case Statement::Kind::kTooLong:
                loader_error(show_,
                             plg_Format("Load_Script(): statement longer than %zu characters in section '%s'",
                                        ScriptText::kStatementMax, section.c_str()),
                             section, stmt.first_line);
            case Statement::Kind::kDeclaration: {
                // The line is built from the statement and its one line end.
                char buf[ScriptText::kStatementMax + 1];
                std::memcpy(buf, stmt.text.data(), stmt.text.size());
                buf[stmt.text.size()] = '\n';
                buf[stmt.text.size() + 1] = '\0';
                Script* s = new Script(show_, buf, owned_.get());
                owned_.release();
                owned_.reset(s);
                s->section = section;
                s->file = show_.script_file;
                s->line_number = stmt.first_line;
                return true;
            }
            case Statement::Kind::kInclude:
            case Statement::Kind::kEnd:
                break;
        }
        return true;
    }

private:
    Show& show_;
    std::unique_ptr<Script> owned_;
};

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
    SectionLoader loader(show, chain);
    std::shared_ptr<ScriptText> text = show.script_text;
    if (!text) text = plg_ReadScript(show, section);
    walk_sections(*text, section, loader);
    return loader.release();
}
