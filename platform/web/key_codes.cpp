/*
 * Turns a browser key name into a number: letters and digits are taken straight from the name, the
 * rest looked up in a table.
 */
#include "platform/web/key_codes.h"

#include <cstring>

namespace {

struct Named {
    const char* code;
    int key;
};

// Left and right modifiers share a code, as do both Enters. Names are unique, so their order is
// free.
constexpr Named kNamed[] = {
    {"Space", 32},        {"Escape", 27},       {"Enter", 13},        {"NumpadEnter", 13},
    {"Backspace", 8},     {"Tab", 9},           {"ShiftLeft", 16},    {"ShiftRight", 16},
    {"ControlLeft", 17},  {"ControlRight", 17}, {"AltLeft", 18},      {"AltRight", 18},
    {"ArrowLeft", 37},    {"ArrowUp", 38},      {"ArrowRight", 39},   {"ArrowDown", 40},
    {"Semicolon", 186},   {"Comma", 188},       {"Period", 190},      {"Slash", 191},
    {"Backquote", 192},   {"BracketLeft", 219}, {"Backslash", 220},   {"BracketRight", 221},
    {"Quote", 222},       {"Minus", 45},        {"Equal", 61},
};

}  // namespace

int web_key_code(const char* code) {
    if (!code) return 0;
    // KeyA ... KeyZ and Digit0 ... Digit9: one character after the prefix.
    if (std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && code[4] == '\0') return code[3];
    // The tests run left to right, so the bare name "Digit" stops at its terminator and nothing
    // beyond is read; "Digit7" gives 55.
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0') return code[5];
    for (const Named& n : kNamed)
        if (std::strcmp(n.code, code) == 0) return n.key;
    return 0;
}
