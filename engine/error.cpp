/*
 * Carries a failure from the place it is raised to the printed line and the exit status. An error
 * takes its place from a script line at most once, and is then rendered either for the programs'
 * output or, with place and detail, for the tools.
 */
#include "engine/error.h"

#include <cstdio>

#include "base/platform.h"
#include "engine/script.h"
#include "engine/show.h"

EngineError::EngineError(Kind k, std::string t) : kind(k), text(std::move(t)) {}

void EngineError::at(const Script* where) {
    // The first place found wins: a label or line number already set is kept.
    if (!where || !label.empty() || line != 0) return;
    label = where->label;
    section = where->section;
    file = where->file;
    line = where->line_number;
}

void EngineError::at_failed_request(Show& show) {
    at(show.failed_line);
    // Cleared once used, so the pointer does not outlast the scenes freed after it.
    show.failed_line = nullptr;
}

std::string EngineError::located_text() const {
    std::string s = file;
    if (line > 0) s += ":" + std::to_string(line);
    if (!section.empty()) s += (s.empty() ? "" : ": ") + section;
    if (!label.empty()) s += " '" + label + "'";
    if (!s.empty()) s += ": ";
    s += text;
    if (!detail.empty()) s += ": " + detail;
    return s;
}

void plg_PlugInError(const char* text, std::string detail) {
    EngineError error(EngineError::Kind::kPlugIn, text);
    error.detail = std::move(detail);
    throw error;
}

std::string EngineError::report_text() const {
    switch (kind) {
        case Kind::kPlugIn:
            return "\n\n-> Error: " + text + " !\n";
        case Kind::kMusic:
            return " MIDAS error: " + text + "\n";
        case Kind::kEngine:
            break;
    }
    return "-> Error: " + text + " !\n";
}

std::string plg_FormatV(const char* format, va_list ap) {
    char msg[256];
    std::vsnprintf(msg, sizeof msg, format, ap);
    return msg;
}

std::string plg_Format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string msg = plg_FormatV(format, ap);
    va_end(ap);
    return msg;
}

void plg_StopFor(const EngineError& error) {
    if (error.kind != EngineError::Kind::kPlugIn || error.stopped) return;
    // Set before the calls, so an error thrown by MUSIC_done does not start a second stop.
    error.stopped = true;
    MUSIC_done();
    video_Done();
}

int plg_Report(const EngineError& error) {
    try {
        plg_StopFor(error);
    } catch (const EngineError& inner) {
        return plg_Report(inner);
    }
    const std::string out = error.report_text();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return error.status;
}
