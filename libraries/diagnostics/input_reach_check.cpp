// The script checker on the numbers a constant or an oscilator gives an
// input that takes only some: the waves' ranges come from
// plugins/oscilator_waves.h.
#include "libraries/diagnostics/script_checker.h"

#include <cstring>
#include <optional>
#include <span>

#include "engine/plugin.h"
#include "plugins/fx_common.h"
#include "plugins/oscilator_waves.h"

namespace tool {

namespace {



// The whole number of `r` outside `valid` nearest to r's bounded end (its
// lower end, or its upper end when it runs down without end), if any.
std::optional<long long> outside_of(language::Span r, std::span<const language::Span> valid) {
    if (valid.empty()) return std::nullopt;
    if (r.first == -language::kUnbounded) {  // mirrored: search down from the top
        std::vector<language::Span> mirror;
        for (const language::Span& ok : valid)
            mirror.push_back({ok.last == language::kUnbounded ? -language::kUnbounded : -ok.last, -ok.first});
        const std::optional<long long> v = outside_of({-r.last, language::kUnbounded}, mirror);
        return v ? std::optional<long long>(-*v) : std::nullopt;
    }
    for (long long v = r.first;;) {
        const language::Span* in = nullptr;
        for (const language::Span& ok : valid)
            if (v >= ok.first && v <= ok.last) in = &ok;
        if (!in) return v;
        if (in->last >= r.last) return std::nullopt;
        v = in->last + 1;
    }
}

// True when some whole number of `r` is in `valid`.
bool meets(language::Span r, std::span<const language::Span> valid) {
    for (const language::Span& ok : valid)
        if (ok.first <= r.last && r.first <= ok.last) return true;
    return valid.empty();
}

// The value of `line`'s parameter `param` when it is a number, left out,
// or the label of a constant line.
std::optional<double> constant_input(Script& line, const language::Param& param,
                                            const std::map<std::string, Script*>& labels) {
    const std::string keyword = param.keyword();
    const char* v = line.find_value(keyword.c_str());
    if (!v || !*v || *v == ' ') return param.def;
    const std::string word(v, std::strcspn(v, " "));
    if (names_number(word[0])) return line.num_Parse(keyword.c_str(), param.def);
    const auto named = labels.find(word);
    if (named == labels.end() || std::string(named->second->type) != "constant") return std::nullopt;
    return Constant::number_of(*named->second);
}

}  // namespace

// A label naming a constant line is judged as its number. An oscilator
// with constant parameters runs through a known range of whole numbers; a
// part of it outside the valid set stops the show when reached (a
// warning), a range wholly outside it at once (an error).
void ScriptChecker::check_oscillating(const Script& s, const language::TypeWord& type, const language::Param& param,
                       const std::string& written, Script& named, const std::map<std::string, Script*>& labels) {
    if (std::string(named.type) == "constant") {  // a constant line stands for its number
        const long long v = fx::trunc_toward_zero(Constant::number_of(named));
        if (!language::allows(param.valid, v))
            add(Kind::kValueOutOfSet, s.section, s.line_number, s.label,
                written + ": constant '" + named.label + "' gives " + std::string(type.word) + " " +
                    std::string(param.name) + " " + std::to_string(v) + ", which is not " + std::string(param.what) +
                    ": " + language::describe(param.valid));
        return;
    }
    const language::TypeWord* oscilator = language::find_type(named.type);
    if (!oscilator || oscilator->word != "oscilator") return;
    std::map<std::string, double, std::less<>> k;
    for (const language::Param& p : oscilator->params) {
        std::optional<double> v = constant_input(named, p, labels);
        if (!v && p.name != "time") return;  // an input that changes: the range is not known
        k.emplace(std::string(p.name), v ? *v : 0);  // a time input that changes runs like scene time
    }
    const std::vector<language::Span> reached =
        oscilator::reach({k.at("fce"), k.at("amp"), k.at("add"), k.at("freq"), k.at("phase"), k.at("time")});
    // Never inside the set: the show stops at the first request.
    bool ever_valid = false;
    for (const language::Span& r : reached) ever_valid = ever_valid || meets(r, param.valid);
    for (const language::Span& r : reached) {
        const std::optional<long long> outside = outside_of(r, param.valid);
        if (!outside) continue;
        add(ever_valid ? Kind::kOscilatorLeavesSet : Kind::kOscilatorOutOfSet, s.section, s.line_number, s.label,
            written + ": oscilator '" + named.label + "' gives " + std::string(type.word) + " " +
                std::string(param.name) + " " + std::to_string(*outside) + ", which is not " +
                std::string(param.what) + ": " + language::describe(param.valid) + " (it gives " +
                language::describe(reached) + ")");
        return;
    }
}

}  // namespace tool
