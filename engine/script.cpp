/*
 * Splits a declaration line into label, type and parameter word, keeps copies of them in a Script
 * and answers look-ups in its parameters. param_text gives the parameter word the form that
 * find_param_value searches, and num_Parse, str_find and lst_Parse all build on that search.
 * Scripts are chained through `next` towards the lines read earlier, and deleting one deletes
 * those too. Failures leave as an EngineError exception.
 */
#include "engine/script.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/error.h"
#include "base/platform.h"
#include "engine/plugin.h"
#include "engine/show.h"

namespace {

char* dup_text(const char* s, size_t n) {
    char* out = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(out, s, n);
    out[n] = '\0';
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\n' || c == '\r'; }

}  // namespace

void plg_Fatal(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    EngineError error(EngineError::Kind::kEngine, plg_FormatV(format, ap));
    va_end(ap);
    throw error;
}

void Script::Error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    EngineError error(EngineError::Kind::kEngine, plg_FormatV(format, ap));
    va_end(ap);
    error.at(this);
    throw error;
}

void plg_Printf(const char* format, ...) {
    // The progress trace is switched off: format and discard.
    char msg[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
}

LineWords split_line(char* line) {
    LineWords out;
    const bool blank_cr = plg_Traits().blank_cr;
    // Only the first ':' or '=' is blanked, so s2: cue(order=2,row=26); keeps the '=' signs of its
    // parameters. With no ':' before them the first parameter's '=' is taken instead: x
    // cue(order=2); gives the parameter word "order".
    for (char* p = line; *p; ++p) {
        if (out.mode == 0) {
            if (*p == ':') {
                out.mode = 1;
                *p = ' ';
            } else if (*p == '=') {
                out.mode = 2;
                *p = ' ';
            }
        }
        if (*p == '\n' || (*p == '\r' && blank_cr) || *p == ';' || *p == '(' || *p == ')') *p = ' ';
    }

    std::string_view* const word[3] = {&out.label, &out.type, &out.word};
    const char* p = line;
    for (std::string_view* w : word) {
        while (*p && is_blank(*p)) ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && !is_blank(*p)) ++p;
        *w = std::string_view(start, size_t(p - start));
    }
    while (*p && is_blank(*p)) ++p;
    out.rest = std::string_view(p);
    return out;
}

Script::Script(Show& owner, char* line, Script* prev_line)
    : show(&owner),
      next(prev_line), master(nullptr), plugin(nullptr), param_plugins(nullptr), mode(0) {
    const LineWords words = split_line(line);
    mode = words.mode;
    // A missing word is a view of "" and not a null one, so dup_text gets a valid pointer even
    // when it copies nothing.
    label = dup_text(words.label.data(), words.label.size());
    type = dup_text(words.type.data(), words.type.size());
    const std::string text = param_text(words.word);
    params = dup_text(text.data(), text.size());
}

Script::~Script() {
    // Destroy this line, then the lines read before it, without deep recursion.
    delete plugin;
    delete param_plugins;
    delete labels_;
    std::free(label);
    std::free(params);
    std::free(type);
    Script* rest = next;
    while (rest) {
        Script* after = rest->next;
        // Cut the link first: the nested destructor then finds no chain to follow, and the
        // recursion stays one level deep.
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

std::string param_text(std::string_view word) {
    // The leading blank makes the first item start like the others, so the keyword " row=" finds
    // row= but not the end of arrow=.
    std::string params = " ";
    for (char c : word) params += c == ',' ? ' ' : c;
    return params;
}

const char* find_param_value(const char* params, const char* keyword) {
    // Only the keyword is lower-cased, so a name written with capitals in `params` is not found.
    char key[256];
    size_t n = 0;
    for (; keyword[n] && n < sizeof key - 1; ++n) {
        char c = keyword[n];
        key[n] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    key[n] = '\0';
    const char* hit = std::strstr(params, key);
    return hit ? hit + n : nullptr;
}

std::vector<ParamItem> param_items(const char* params) {
    std::vector<ParamItem> items;
    for (const char* p = params; *p;) {
        while (*p == ' ') ++p;
        const char* b = p;
        while (*p && *p != ' ') ++p;
        if (p == b) continue;
        ParamItem item;
        const std::string_view text(b, size_t(p - b));
        item.text = text;
        item.at = size_t(b - params) - 1;
        const size_t eq = text.find('=');
        item.named = eq != std::string_view::npos;
        item.name = item.named ? text.substr(0, eq) : std::string_view();
        item.value = item.named ? text.substr(eq + 1) : text;
        // Comparing pointers tells whether the look-up lands on this very item: in " row=1 row=2"
        // it ends at the 1, so the second item is not read.
        item.read = item.named && find_param_value(params, (" " + std::string(item.name) + "=").c_str()) == item.value.data();
        items.push_back(item);
    }
    return items;
}

NumberText number_text(std::string_view s) {
    NumberText n;
    size_t p = 0;
    const auto digit = [&](size_t at) { return at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])); };
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    while (digit(p)) ++p, ++n.whole;
    if (p < s.size() && s[p] == '.') {
        ++p;
        n.point = true;
        while (digit(p)) ++p, ++n.decimals;
    }
    n.mantissa = n.length = p;
    // An exponent counts only with a digit: "1e+" has length 1, while "-.5e3x" has mantissa 3 and
    // length 5.
    if (n.digits() && p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        size_t q = p + 1;
        if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
        if (digit(q)) {
            while (digit(q)) ++q;
            n.length = q;
        }
    }
    return n;
}

const char* Script::find_value(const char* keyword) const { return find_param_value(params, keyword); }

float Script::num_Parse(const char* keyword, float def) {
    const char* v = find_value(keyword);
    if (!v) return def;
    const NumberText n = number_text(v);
    if (!n.digits()) return 0.0f;
    // The copy ends the text after the prefix: from 0x10 strtof sees just "0", not a hex number.
    return std::strtof(std::string(v, n.length).c_str(), nullptr);
}

// The result holds until the next successful look-up on any line of the show; copy it before
// asking for a second value.
const char* Script::str_find(const char* keyword) {
    // The show's one result buffer, shared by every line.
    char* const buffer = show->str_buffer;
    const size_t size = sizeof show->str_buffer;
    const char* v = find_value(keyword);
    if (!v) return nullptr;
    size_t n = 0;
    while (v[n] && v[n] != ' ') ++n;
    if (n == 0) return nullptr;
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, v, n);
    buffer[n] = '\0';
    return buffer;
}

char* Script::str_Parse(const char* keyword) {
    str_find(keyword);
    return show->str_buffer;
}

char* Script::lst_Parse(const char* keyword) {
    const char* v = find_value(keyword);
    if (!v) {
        plg_Printf(" \376 %s:%s ", label, type);
        Error("lst_Parse(): parameter%s is compulsory", keyword);
    }
    // Points into params itself and runs on over the items after it, so a write through it changes
    // later look-ups.
    return const_cast<char*>(v);
}

void Script::set_Master(Script* m) {
    for (Script* s = this; s; s = s->next) s->master = m;
}
