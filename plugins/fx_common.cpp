/*
 * Reads key parameters of a script line as codes from 0 to 255 and moves a fork's or selector's
 * current choice by the keys held down. Text passes through read_key_code and then the range check
 * in key_param, which read_key_list repeats for numbered keys. step_choice indexes its key map
 * with such codes directly, so callers must hand it codes that passed that check.
 */
#include "plugins/fx_common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/plugin.h"
#include "engine/script.h"
#include "plugins/language.h"

namespace fx {

namespace {

[[noreturn]] void bad_key(const char* keyword) {
    // The keyword without its leading blank: " inc=" reads "inc=".
    while (*keyword == ' ') ++keyword;
    char msg[256];
    // The cut at 200 characters keeps the message within 238, so the closing hint still fits in
    // msg.
    std::snprintf(msg, sizeof msg, "key parameter %.200s needs 'c or a scan code", keyword);
    PlugIn::Error(msg);
}

}  // namespace

bool read_key_code(const char* text, long* code) {
    if (text[0] == '\'') {
        if (text[1] == '\0' || text[1] == ' ') return false;
        *code = static_cast<signed char>(text[1]);  // above 127 gives a negative code
        return true;
    }
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    // strtol gives 0 for text without digits, so a digit is demanded first: +30 reads as 30, while
    // + alone is refused.
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    *code = std::strtol(text, nullptr, 10);
    // -1 lies outside 0-255, so key_param refuses an overflowing number instead of using a clamped
    // one.
    if (errno == ERANGE) *code = -1;
    return true;
}

int key_param(Script* line, const char* keyword) {
    // Absent or empty is refused; a value passes through the shared look-up
    // buffer as every name look-up does.
    if (!line->str_find(keyword)) bad_key(keyword);
    const char* text = line->find_value(keyword);

    long code;
    if (!read_key_code(text, &code)) bad_key(keyword);
    if (!language::allows(language::kKeyCodes, code)) PlugIn::Error("scan code out of range");
    return int(code);
}

}  // namespace fx

namespace fx {

void step_choice(const uint8_t* key_map, int type, int& current, int num, int inc_key, int dec_key, const int* keys) {
    switch (type) {
        case 0:
            // With both keys held the two steps cancel out and the choice stays.
            if (key_map[dec_key]) current = current - 1;
            if (key_map[inc_key]) current = current + 1;
            break;
        case 2:
            if (key_map[inc_key]) current = current + 1;
            break;
        case 1:
            // When several keys are down the highest index wins; with none down the choice is
            // kept.
            for (int i = 0; i < num; ++i)
                if (key_map[keys[i]]) current = i;
            break;
        default:
            break;
    }
    // Wraps to the opposite end: with num 4, 3 plus 1 gives 0, and 0 minus 1 gives 3.
    if (current < 0) current = num - 1;
    if (current >= num) current = 0;
}

void read_choice_header(Script* line, const char* word, int& num, PlugIn*& type_input, int& type) {
    num = trunc_toward_zero(line->num_Parse(" num=", language::default_of(word, "num")));
    type_input = line->plg_Parse(" type=", language::default_of(word, "type"));
    type = trunc_toward_zero(type_input->Plug());
    if (num <= 1) PlugIn::Error("number of forked streams must be grater then 1");
    if (num > kMaxChoices) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "number of forked streams must be at most %d", kMaxChoices);
        PlugIn::Error(msg);
    }
}

}  // namespace fx

namespace fx {

void read_key_list(Script* line, int* keys, int num) {
    char kw[32];
    for (int i = 1; i <= num; ++i) {
        std::snprintf(kw, sizeof kw, " k%d=", i);
        keys[i - 1] = key_param(line, kw);
    }
}

void report_key_list(const int* keys, int num) {
    for (int i = 0; i < num; ++i) plg_Printf("k%d=%d%c", i, keys[i], i == num - 1 ? ')' : ',');
}

}  // namespace fx
