// One declaration line of a scene section and its parameter look-ups.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class PlugIn;
class ScriptText;
struct Show;

class Script {
public:
    Show* show;             // the show the line belongs to
    Script* next;           // line read just before this one; null for the first
    Script* master;         // head of the section chain; set by set_Master
    PlugIn* plugin;         // most recently built plug-in of this line (owned chain)
    PlugIn* param_plugins;  // plug-ins made while reading parameters (owned chain)
    char* type;
    char* label;
    char* params;           // " " + third word, commas turned into blanks
    int mode;               // 0 none, 1 ':', 2 '='
    // Where the loader read it: errors name this place.
    std::string section;
    std::string file;
    int line_number = 0;    // line where the statement started; 0 when not read from a file

    // Builds a line of `show` from a modifiable buffer (blanks are written into it).
    Script(Show& show, char* line, Script* next);
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // The value text of `keyword` in params (find_param_value); null when absent.
    const char* find_value(const char* keyword) const;

    float num_Parse(const char* keyword, float def);
    // The value (up to the next blank, at most 255 characters) in the show's
    // one shared look-up buffer, which is returned. An absent keyword or an
    // empty value leaves the buffer as an earlier look-up left it.
    char* str_Parse(const char* keyword);
    // str_Parse telling what it found: the buffer when the value was copied,
    // null when the keyword is absent or its value empty (buffer unchanged).
    const char* str_find(const char* keyword);
    char* lst_Parse(const char* keyword);
    // Raises the engine error "-> Error: <message> !" placed at this line.
    [[noreturn]] void Error(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Plug-in resolution (factory.cpp).
    PlugIn* plg_Get(const char* label);
    PlugIn* Parse(const char* keyword);
    PlugIn* plg_Parse(const char* keyword, float def);
    PlugIn* plg_Parse(const char* keyword);

    void set_Master(Script* m);

private:
    // Labels of this line and the lines after it, each to its first line on
    // the way (the latest declaration). Built at the first look-up started
    // here, so finding a label does not walk the chain every time.
    std::unordered_map<std::string_view, Script*>* labels_ = nullptr;
    Script* find_line(const char* label);
};

// A statement's text as a script line splits it: the first ':' or '=' (which
// sets the mode) and every line end, ';', '(' and ')' become blanks in
// `line`; then its first three words are the label, the type word and the
// parameter word (empty when missing), and `rest` is whatever follows them,
// which the line ignores. The views point into `line`.
struct LineWords {
    std::string_view label{""}, type{""}, word{""}, rest{""};
    int mode = 0;
};
LineWords split_line(char* line);

// A line's parameters as it reads them, for the line itself and for the
// tools that must read them as it does (the script checker, the number
// editor): the third word with its commas made blanks, a look-up that finds
// the first item that begins with the keyword, and what a number's text is.

// `params` of a line whose third word is `word`: " " + word, commas made blanks.
std::string param_text(std::string_view word);

// The value text of `keyword` in `params` (keyword lower-cased, first plain
// substring), running to the end of params; null when absent.
const char* find_param_value(const char* params, const char* keyword);

// One item of `params`: the text between two blanks, "name=value" or a bare
// value (the fields of a list).
struct ParamItem {
    std::string_view text;   // the whole item
    std::string_view name;   // before its first '='; empty for a bare value
    std::string_view value;  // after it; the whole item for a bare value
    size_t at = 0;           // where the item begins in the third word
    bool named = false;      // it holds an '='
    bool read = false;       // the look-up of its name finds this item (the first one so named)
};
// The items of `params` (as param_text gives it) in order; empty ones (two
// blanks together) are not items.
std::vector<ParamItem> param_items(const char* params);

// A value the line reads as a number rather than the label of another line:
// one that begins with a sign or a digit.
constexpr bool names_number(char first) { return first == '+' || first == '-' || (first >= '0' && first <= '9'); }

// What a line reads of a number: its longest decimal prefix (sign, digits,
// fraction, exponent), whatever its length; only this prefix reaches strtof
// (which would also take hex digits, "inf" and "nan").
struct NumberText {
    size_t mantissa = 0;             // sign, digits, point and digits, as far as written
    size_t length = 0;               // the prefix: the mantissa and, after a digit, an exponent
    size_t whole = 0, decimals = 0;  // digits before and after the point
    bool point = false;              // a point is written
    bool digits() const { return whole + decimals > 0; }
};
NumberText number_text(std::string_view text);

// The progress trace: formatted and discarded.
void plg_Printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Reads one section of the show's scene script file (show.script_file)
// into a chain of its lines (loader.cpp), from show.script_text when it is
// set, else from a reading of the file for this call.
Script* Load_Script(Show& show, const char* section, Script* chain);

// Reads the show's scene script file whole; a file that cannot be read is
// the loader's error, placed in `section`.
std::shared_ptr<ScriptText> plg_ReadScript(const Show& show, const char* section);

// Raises the engine error outside a line: "-> Error: %s !", status 1.
[[noreturn]] void plg_Fatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
