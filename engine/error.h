// The engine's error: raised wherever a show cannot go on (script, factory,
// loader, plug-in, archive, music), carried up to the program's driver, which
// reports it with plg_Report and ends with its status. The core never ends the
// process itself.
#pragma once

#include <cstdarg>
#include <exception>
#include <string>

class Script;
struct Show;

struct EngineError : std::exception {
    // How the driver reports it.
    enum class Kind {
        kEngine,  // "-> Error: <text> !" (script, loader, factory, archive)
        kPlugIn,  // music and display stopped first, then "\n\n-> Error: <text> !"
        kMusic,   // " MIDAS error: <text>" from the music layer
    };

    Kind kind = Kind::kEngine;
    std::string text;
    // The values involved, for the tools' located line only: the programs'
    // own error line shows `text` alone.
    std::string detail;
    int status = 1;
    // Where it arose; empty (line 0) when not known.
    std::string section;
    std::string label;
    std::string file;
    int line = 0;
    mutable bool stopped = false;  // plg_StopFor has run for it

    EngineError(Kind kind, std::string text);
    // Fills the place from a script line when it is not known yet.
    void at(const Script* where);
    // Fills the place from the line where a request that this error ended
    // arose (Show::failed_line), when the place is not known yet.
    void at_failed_request(Show& show);
    // The bytes the driver prints on standard output.
    std::string report_text() const;
    // What the tools show: "FILE:LINE: SECTION 'LABEL': TEXT: DETAIL", the
    // parts of the place that are known.
    std::string located_text() const;
    const char* what() const noexcept override { return text.c_str(); }
};

// The engine's message text from a format; longer than 255 characters is cut.
std::string plg_Format(const char* format, ...)
#if defined(__MINGW_PRINTF_FORMAT)  // MinGW: the formats its printf family follows
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string plg_FormatV(const char* format, va_list ap);

// Raises the plug-in error with the values involved in `detail`.
[[noreturn]] void plg_PlugInError(const char* text, std::string detail);

// Stops the music and closes the display before a plug-in error is shown;
// other kinds need nothing. Done at most once per error.
void plg_StopFor(const EngineError& error);

// The driver's report: plg_StopFor, then the error's text on standard output.
// Returns the exit status. An error of the music layer raised while stopping
// is reported instead.
int plg_Report(const EngineError& error);
