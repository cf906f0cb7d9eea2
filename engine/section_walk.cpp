/*
 * Walks a section's statements in file order, descending into each include where it stands, and
 * reports every step to a SectionWalk, whose enter alone can stop includes that form a loop.
 */
#include "engine/section_walk.h"

namespace {

void walk_from(ScriptText& text, const std::string& section, SectionWalk& walk, size_t depth,
               const std::string* from_section, const Statement* from) {
    const SectionText* found = text.section(section);
    if (!walk.enter(section, found, depth, from_section, from)) return;
    // Pairs each accepted enter with one leave on every way out, exceptions and a section not
    // found included; a refused enter gets none.
    struct Leave {
        SectionWalk& walk;
        const std::string& section;
        ~Leave() { walk.leave(section); }
    } leave{walk, section};
    if (!found) return;
    for (const Statement& stmt : found->statements) {
        switch (stmt.kind) {
            case Statement::Kind::kEnd:
                return;
            case Statement::Kind::kInclude:
                walk.include(section, stmt);
                walk_from(text, stmt.include, walk, depth + 1, &section, &stmt);
                break;
            case Statement::Kind::kDeclaration:
            case Statement::Kind::kUnfinished:
            case Statement::Kind::kTooLong:
                // False ends this section only; the one that included it goes on.
                if (!walk.statement(section, stmt)) return;
                break;
        }
    }
}

}  // namespace

void walk_sections(ScriptText& text, const std::string& section, SectionWalk& walk) {
    walk_from(text, section, walk, 0, nullptr, nullptr);
}
