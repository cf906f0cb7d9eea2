// The include walk: a section's statements and, at each include, the
// statements of the section it names, in the order the loader joins them.
// The loader builds script lines on it and the checker examines the same
// statements on it; each says what to do where they differ (the loader
// refuses a cycle or too deep a nest, the checker reads a section once).
#pragma once

#include <cstddef>
#include <string>

#include "engine/script_text.h"

class SectionWalk {
public:
    virtual ~SectionWalk() = default;
    // Before `section` is read, `depth` includes below the first (0 for the
    // first); `found` is its text (null when no line begins with the name)
    // and `from` the include statement, in section `from_section`, that asked
    // for it (both null for the first). False skips the section.
    virtual bool enter(const std::string& section, const SectionText* found, size_t depth,
                       const std::string* from_section, const Statement* from) = 0;
    // After an entered section, its includes walked; also when a step throws.
    virtual void leave(const std::string&) {}
    // An include statement of `section`, before the section it names is walked.
    virtual void include(const std::string&, const Statement&) {}
    // Any other statement but a section's end; false ends the section here.
    virtual bool statement(const std::string& section, const Statement& stmt) = 0;
};

// Walks `section` of `text`, with the sections it includes.
void walk_sections(ScriptText& text, const std::string& section, SectionWalk& walk);
