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
    label = dup_text(words.label.data(), words.label.size());
    type = dup_text(words.type.data(), words.type.size());
    params = static_cast<char*>(std::malloc(words.word.size() + 2));
    params[0] = ' ';
    for (size_t i = 0; i < words.word.size(); ++i) params[i + 1] = words.word[i] == ',' ? ' ' : words.word[i];
    params[words.word.size() + 1] = '\0';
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
        rest->next = nullptr;
        delete rest;
        rest = after;
    }
}

const char* Script::find_value(const char* keyword) const {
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

float Script::num_Parse(const char* keyword, float def) {
    const char* v = find_value(keyword);
    if (!v) return def;
    // The longest decimal prefix: sign, digits, fraction, exponent, whatever
    // its length. Only this prefix reaches strtof, which would also take hex
    // digits, "inf" and "nan".
    std::string num;
    auto put = [&](char c) { num.push_back(c); };
    const char* p = v;
    if (*p == '+' || *p == '-') put(*p++);
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*p))) put(*p++), digits = true;
    if (*p == '.') {
        put(*p++);
        while (std::isdigit(static_cast<unsigned char>(*p))) put(*p++), digits = true;
    }
    if (digits && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            while (p < q) put(*p++);
            while (std::isdigit(static_cast<unsigned char>(*p))) put(*p++);
        }
    }
    if (!digits) return 0.0f;
    return std::strtof(num.c_str(), nullptr);
}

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
    return const_cast<char*>(v);
}

void Script::set_Master(Script* m) {
    for (Script* s = this; s; s = s->next) s->master = m;
}
