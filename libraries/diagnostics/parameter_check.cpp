// The script checker on each statement's parameters against the scene
// language, read as the line reads them (engine/script.h).
#include "libraries/diagnostics/script_checker.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/limits.h"
#include "plugins/fx_common.h"
#include "libraries/diagnostics/nearest_word.h"

namespace tool {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower((unsigned char)c));
    return s;
}

// What the engine takes for a number, not a label.
bool engine_number(const std::string& v) { return !v.empty() && names_number(v[0]); }

}  // namespace

void ScriptChecker::check_statement(Script& s, const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
    const std::string section = s.section, label = s.label;
    const int at = s.line_number;
    const language::TypeWord* type = language::find_type(s.type);
    if (!type) {
        std::vector<std::string> known;
        for (const language::TypeWord& t : language::type_words()) known.emplace_back(t.word);
        const std::string near = nearest_word(lower(s.type), known);
        add(Kind::kTypeUnknown, section, at, label,
            "unknown type word '" + std::string(s.type) + "'" + (near.empty() ? "" : "; did you mean " + near + "?"));
        return;
    }
    bool in_list = false;
    int list_values = -1;  // values written in the list parameter; -1 without one
    std::string list_name;
    for (const ParamItem& item : param_items(s.params)) {
        if (!item.named) {
            const std::string field(item.value);
            if (in_list)
                ++list_values, check_list_field(s, list_name, field);
            else
                add(Kind::kParameterNotNamed, section, at, label, "'" + field + "' is not a name=value parameter; ignored");
            continue;
        }
        in_list = false;
        const std::string name(item.name), value(item.value);
        const language::Param* param = language::find_param(*type, name);
        if (!param) {
            if (language::find_param(*type, lower(name)))
                add(Kind::kParameterCapitals, section, at, label,
                    "parameter '" + name + "' is written in capitals and ignored; write " + lower(name) + "=");
            else
                add(Kind::kParameterUnknown, section, at, label,
                    "parameter '" + name + "' is ignored: " + s.type + " has none of that name");
            continue;
        }
        if (!item.read) continue;  // the engine reads the first only
        check_value(s, *type, *param, name, value, labels, used);
        if (param->kind == language::Kind::kList) {
            in_list = true, list_values = value.empty() ? 0 : 1, list_name = name;
            if (!value.empty()) check_list_field(s, name, value);
        }
    }
    check_counts(s, *type, list_values);
    note_music_line(s, *type);
    if (type->word == "screen") check_screen_canvas(s);
}

// A screen asks its input for pictures of its own size: one over the
// canvas a scene may hold is refused when it is built.
void ScriptChecker::check_screen_canvas(Script& s) {
    const long long w = fx::trunc_toward_zero(s.num_Parse(" xres=", language::default_of("screen", "xres")));
    const long long h = fx::trunc_toward_zero(s.num_Parse(" yres=", language::default_of("screen", "yres")));
    if (w <= 0 || h <= 0 || w * h <= limits::kCanvasPixelsPerScene) return;
    add(Kind::kLimitCanvas, s.section, s.line_number, s.label,
        "screen resolution " + std::to_string(w) + " x " + std::to_string(h) + " is " + std::to_string(w * h) +
            " pixels, over the limit of " + limits::pixels_text(limits::kCanvasPixelsPerScene) +
            " canvas pixels per scene");
}

void ScriptChecker::check_value(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name,
                 const std::string& value, const std::map<std::string, Script*>& labels, std::set<std::string>& used) {
    using language::Kind;
    const std::string section = s.section, label = s.label, written = name + "=" + value;
    const int at = s.line_number;
    const bool starts_with_point = value.size() >= 2 && value[0] == '.' && std::isdigit((unsigned char)value[1]);
    switch (param.kind) {
        case Kind::kValue:
        case Kind::kStream: {
            if (starts_with_point) {
                add(diagnostics::Kind::kNumberLeadingPoint, section, at, label, written + ": '" + value + "' is not a number here: write 0" + value);
                break;
            }
            if (value.empty()) break;
            if (engine_number(value)) {
                if (param.kind == Kind::kValue) check_number_text(s, written, value);
                if (param.kind == Kind::kStream)
                    add(diagnostics::Kind::kNumberForPicture, section, at, label,
                        written + ": a number cannot stand here; " + name + "= takes the label of a line that gives pictures");
                else
                    check_constant(s, type, param, name);
                break;
            }
            const auto named = labels.find(value);
            if (named == labels.end()) {
                std::vector<std::string> known;
                for (const auto& [l, line] : labels)
                    if (!l.empty()) known.push_back(l);
                const std::string near = nearest_word(value, known);
                add(diagnostics::Kind::kLabelUndefined, section, at, label,
                    written + ": label '" + value + "' is not defined" +
                        (near.empty() ? "" : "; did you mean " + near + "?"));
                break;
            }
            used.insert(value);
            check_gives(s, param, written, *named->second);
            if (!param.valid.empty()) check_oscillating(s, type, param, written, *named->second, labels);
            break;
        }
        case Kind::kNumber:
            if (!starts_with_point && !engine_number(value)) {
                add(diagnostics::Kind::kNotANumber, section, at, label, written + ": '" + value + "' is not a number");
            } else {
                if (!starts_with_point) check_number_text(s, written, value);
                check_constant(s, type, param, name);
            }
            break;
        case Kind::kName:
            check_name(s, name, value);
            break;
        case Kind::kKey:
            check_key(s, type, param, name, value);
            break;
        case Kind::kList:
            break;
    }
}

// What the engine reads of a number: its longest decimal prefix (sign,
// digits, fraction, exponent) as a float. Text after the prefix is
// dropped, and a prefix beyond a float's range reads as infinity.
void ScriptChecker::check_number_text(const Script& s, const std::string& written, const std::string& value) {
    const NumberText number = number_text(value);
    const bool digits = number.digits();
    const std::string prefix = value.substr(0, number.length);
    const float read = digits ? std::strtof(prefix.c_str(), nullptr) : 0.0f;
    std::string as;
    if (std::isinf(read)) {
        as = read > 0 ? "infinity" : "minus infinity";
        add(Kind::kNumberOverflows, s.section, s.line_number, s.label,
            written + ": '" + prefix + "' is beyond what a float holds; the engine reads it as " + as);
        return;
    }
    if (prefix.size() == value.size()) return;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%g", double(read));
    add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
        written + ": the engine reads '" + value + "' as " + shown + ", its leading decimal number" +
            (prefix.empty() ? "" : " '" + prefix + "'") + "; '" + value.substr(prefix.size()) + "' is ignored");
}

// A list's values are read each as far as strtof reads it: a field
// that is not a number leaves its value at 0, text after a number is
// dropped, and a number beyond a float's range reads as infinity.
void ScriptChecker::check_list_field(const Script& s, const std::string& name, const std::string& field) {
    char* end = nullptr;
    const float read = std::strtof(field.c_str(), &end);
    const size_t used = size_t(end - field.c_str());
    const std::string head = name + "= value '" + field + "'";
    if (used == 0) {
        add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
            head + " is not a number; the engine reads it as 0");
    } else if (used < field.size()) {
        char shown[64];
        std::snprintf(shown, sizeof shown, "%g", double(read));
        add(Kind::kNumberReadShort, s.section, s.line_number, s.label,
            head + ": the engine reads it as " + shown + "; '" + field.substr(used) + "' is ignored");
    } else if (std::isinf(read) && field.find_first_of("iI") == std::string::npos) {
        add(Kind::kNumberOverflows, s.section, s.line_number, s.label,
            head + " is beyond what a float holds; the engine reads it as " +
                (read > 0 ? "infinity" : "minus infinity"));
    }
}

// A number outside the parameter's valid set stops the show or is refused
// when the line is built.
void ScriptChecker::check_constant(Script& s, const language::TypeWord& type, const language::Param& param, const std::string& name) {
    if (param.valid.empty()) return;
    const long long v = fx::trunc_toward_zero(s.num_Parse((" " + name + "=").c_str(), param.def));
    if (!language::allows(param.valid, v))
        add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
            std::string(type.word) + " " + name + " " + std::to_string(v) + " is not " + std::string(param.what) +
                ": " + language::describe(param.valid));
}

// A label where pictures are needed must name a line that gives pictures,
// and one where a number is needed a line that gives numbers.
void ScriptChecker::check_gives(const Script& s, const language::Param& param, const std::string& written, const Script& named) {
    const language::TypeWord* type = language::find_type(named.type);
    if (!type) return;  // reported at its own line
    const bool wants_stream = param.kind == language::Kind::kStream;
    if (type->stream == wants_stream) return;
    add(Kind::kLabelWrongKind, s.section, s.line_number, s.label,
        written + ": '" + named.label + "' is a " + named.type + ", which gives " +
            (type->stream ? "pictures" : "numbers") + "; a " + (wants_stream ? "picture" : "number") +
            " is needed here");
}

// A key code outside 0-255 stops the show when the line is built; codes
// 0 and 27 are valid but never reach a plug-in.
void ScriptChecker::check_key(const Script& s, const language::TypeWord& type, const language::Param& param,
               const std::string& name, const std::string& value) {
    long code;
    if (!fx::read_key_code(value.c_str(), &code)) return;  // the engine's own error
    std::string shown = value;
    if (value[0] == '\'') shown += " (code " + std::to_string(code) + ")";
    const std::string written = name + "=" + value;
    if (!language::allows(param.valid, code))
        add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
            std::string(type.word) + " " + name + " " + shown + " is not " + std::string(param.what) + ": " +
                language::describe(param.valid));
    else if (code == 0)
        add(Kind::kKeyNeverSeen, s.section, s.line_number, s.label,
            written + ": no key gives code 0; the " + std::string(type.word) + " never sees it");
    else if (code == 27)
        add(Kind::kKeyNeverSeen, s.section, s.line_number, s.label,
            written + ": code 27 is Escape, which ends the show; the " + std::string(type.word) + " never sees it");
}

// A fork or selector reads an alternative for every number up to num,
// and a path a control value: what is not given is a blank layer or 0.
void ScriptChecker::check_counts(Script& s, const language::TypeWord& type, int list_values) {
    const language::Param* num = language::find_param(type, "num");
    if (!num) return;
    const long long n = fx::trunc_toward_zero(s.num_Parse(" num=", num->def));
    if (!language::allows(num->valid, n)) return;  // reported already
    const std::string head = "num=" + std::to_string(n) + " but ";
    for (const language::Param& p : type.params) {
        if (p.kind == language::Kind::kList && list_values >= 0 && list_values < n)
            add(Kind::kNumValues, s.section, s.line_number, s.label,
                head + std::string(p.name) + "= gives " + std::to_string(list_values) +
                    " values: the missing ones read as 0");
        if (p.name.back() != '#' || !language::takes_label(p.kind)) continue;
        const std::string stem(p.name.substr(0, p.name.size() - 1));
        std::vector<std::string> missing;
        for (long long i = 1; i <= n; ++i)
            if (!s.find_value((" " + stem + std::to_string(i) + "=").c_str())) missing.push_back(stem + std::to_string(i));
        if (missing.empty()) continue;
        std::string names = missing[0];
        for (size_t i = 1; i < missing.size() && i < 3; ++i) names += ", " + missing[i];
        if (missing.size() > 3) names += " and " + std::to_string(missing.size() - 3) + " more";
        // A blank picture plays; a value that is not there stops the show when chosen.
        add(p.kind == language::Kind::kStream ? Kind::kNumAlternatives : Kind::kNumChoiceMissing, s.section,
            s.line_number, s.label,
            head + names + (missing.size() > 1 ? " are" : " is") + " not given: " +
                (p.kind == language::Kind::kStream ? "the " + std::string(type.word) + " shows a blank picture there"
                                                   : "choosing " + (missing.size() > 1 ? std::string("them") : std::string("it")) + " stops the show"));
    }
}

}  // namespace tool
