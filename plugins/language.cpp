/*
 * Describes the scene language in tables: type words with their factory functions and parameters,
 * and parameters with their kind, default and valid spans. The factory walks type_words to build
 * plug-ins, constructors fetch defaults through default_of, and the instance count follows the
 * parameters that take labels. Look-ups go from find_type to find_param and return pointers into
 * these constant tables, so callers must not free them. allows and describe read the same spans,
 * which keeps a check and its wording in step.
 */
#include "plugins/language.h"

#include <stdexcept>

#include "engine/plugin.h"
#include "plugins/fx_common.h"
#include "plugins/oscilator_waves.h"
#include "plugins/plugins.h"

namespace language {

namespace {

// Gives Constant the same function shape as the other make_ functions, so the type table can point
// to it; a constructor has no address to store.
PlugIn* make_constant(Script* line, PlugIn* prev) { return new Constant(line, prev); }

// Both ends of a span are valid and gaps are refused: 13 and 21 pass, 14 to 20 do not.
constexpr Span kMixerOpSpans[] = {{0, 13}, {21, 21}};
// Also turns away what read_key_code gives for characters above 127 and for overflowing numbers,
// since both are negative.
constexpr Span kKeyCodeSpans[] = {{0, 255}};
constexpr Span kFunctions[] = {{0, oscilator::kWaves - 1}};  // the oscilator's waves
constexpr Span kSplineTypes[] = {{0, 1}};
constexpr Span kForkTypes[] = {{0, 3}};
// One type fewer than a fork: 0 to 2 are the cases fx::step_choice handles, while type 3 gets only
// the wrap there.
constexpr Span kSelectorTypes[] = {{0, 2}};
// The lower limit is written again in fx::read_choice_header as num <= 1, so the two must change
// together; the upper one is shared.
constexpr Span kChoices[] = {{2, fx::kMaxChoices}};
constexpr Span kControlValues[] = {{3, kUnbounded}};
constexpr Span kResolution[] = {{1, kUnbounded}};
constexpr Span kChannels[] = {{1, 64}};
constexpr Span kChannelsOrGlobal[] = {{0, 64}};
constexpr Span kInstruments[] = {{0, 128}};
constexpr Span kNotes[] = {{0, 96}};
constexpr Span kHalfLives[] = {{1, kUnbounded}};
constexpr Span kBeatRows[] = {{0, 256}};

// An empty list means no limit: allows accepts any number, and describe says so.
constexpr std::span<const Span> kAny;

using K = Kind;

const Param kTexture[] = {
    {"in", K::kName, 0, true, kAny},
};
const Param kScreen[] = {
    {"in", K::kStream, 0, false, kAny},        {"pal", K::kName, 0, true, kAny},
    {"shade", K::kValue, 0, false, kAny, {}, true},      {"xres", K::kNumber, 320, false, kResolution, "a resolution"},
    {"yres", K::kNumber, 240, false, kResolution, "a resolution"},
};
const Param kOscilator[] = {
    {"fce", K::kValue, 1, false, kFunctions, "a function"}, {"amp", K::kValue, 1, false, kAny},
    {"add", K::kValue, 0, false, kAny},       {"freq", K::kValue, 1, false, kAny},
    {"phase", K::kValue, 0, false, kAny},     {"time", K::kValue, 0, false, kAny},
};
const Param kConstant[] = {
    {"k", K::kNumber, 0, false, kAny},
};
const Param kWindow[] = {
    {"in", K::kStream, 0, false, kAny}, {"win", K::kStream, 0, false, kAny}, {"x", K::kValue, 0, false, kAny, {}, true},
    {"y", K::kValue, 0, false, kAny, {}, true},   {"w", K::kValue, 320, false, kAny, {}, true},
    {"h", K::kValue, 240, false, kAny, {}, true},
};
const Param kMixer[] = {
    {"in", K::kStream, 0, false, kAny},        {"tex", K::kStream, 0, false, kAny},
    {"bump", K::kStream, 0, false, kAny},      {"op", K::kValue, 2, false, kMixerOpSpans, "an operation"},
    {"int", K::kValue, 0, false, kAny, {}, true},
};
const Param kPath[] = {
    {"num", K::kNumber, 0, true, kControlValues, "a number of control values"}, {"type", K::kValue, 0, false, kSplineTypes, "a spline type"},
    {"y", K::kList, 0, true, kAny},               {"time", K::kValue, 0, false, kAny},
    {"org", K::kValue, 0, false, kAny},           {"scale", K::kValue, 1, false, kAny},
};
const Param kKey[] = {
    {"inc", K::kKey, 0, true, kKeyCodeSpans, "a key code"}, {"dec", K::kKey, 0, true, kKeyCodeSpans, "a key code"},
    {"min", K::kValue, 0, false, kAny},       {"start", K::kValue, 0, false, kAny},
    {"max", K::kValue, 1, false, kAny},       {"step", K::kValue, 0.1f, false, kAny},
};
// Which keys a fork or selector reads depends on its type: on (0-2), inc and
// dec (0), key (2), k1 ... (1), t1 ... and time (3).
const Param kFork[] = {
    {"num", K::kNumber, 0, true, kChoices, "a number of alternatives"},    {"type", K::kValue, 0, false, kForkTypes, "a fork type"},
    {"on", K::kKey, 0, false, kKeyCodeSpans, "a key code"},  {"inc", K::kKey, 0, false, kKeyCodeSpans, "a key code"},
    {"dec", K::kKey, 0, false, kKeyCodeSpans, "a key code"}, {"key", K::kKey, 0, false, kKeyCodeSpans, "a key code"},
    {"k#", K::kKey, 0, false, kKeyCodeSpans, "a key code"},  {"t#", K::kNumber, 0, false, kAny},
    {"time", K::kValue, 0, false, kAny},       {"s#", K::kStream, 0, false, kAny},
    {"in", K::kStream, 0, false, kAny},
};
const Param kMouse[] = {
    {"min", K::kValue, 0, false, kAny},
    {"max", K::kValue, 1, false, kAny},
    {"axis", K::kValue, 0, false, kAny, {}, true},
};
// A name ending in # stands for a numbered family, so v# covers v1, v2 and on. The instance count
// reads the line's num to know how many inputs to follow, so a table with such label-taking
// entries needs a num entry too.
const Param kSelector[] = {
    {"num", K::kNumber, 0, true, kChoices, "a number of alternatives"},    {"type", K::kValue, 0, false, kSelectorTypes, "a selector type"},
    {"inc", K::kKey, 0, false, kKeyCodeSpans, "a key code"}, {"dec", K::kKey, 0, false, kKeyCodeSpans, "a key code"},
    {"key", K::kKey, 0, false, kKeyCodeSpans, "a key code"}, {"k#", K::kKey, 0, false, kKeyCodeSpans, "a key code"},
    {"v#", K::kValue, 0, true, kAny},
};
// The Blender constructor fetches the x, y and frame defaults by these names; renaming one here
// alone would make default_of throw when a blender line is built.
const Param kBlender[] = {
    {"ani", K::kName, 0, true, kAny},    {"in", K::kStream, 0, false, kAny}, {"x", K::kValue, 0, false, kAny, {}, true},
    {"y", K::kValue, 0, false, kAny, {}, true},    {"frame", K::kValue, 0, false, kAny},
};

// The music values (plugins/music.cpp): a peak on each note a channel
// starts, halving every half= milliseconds; a channel's volume as heard (ch
// 0: the song's global volume); the row within the pattern (rows 0) or a
// beat of rows= rows. Instruments and notes 0 stand for any.
const Param kNote[] = {
    {"ch", K::kNumber, 0, true, kChannels, "a channel"},
    {"ins", K::kNumber, 0, false, kInstruments, "an instrument (0 any)"},
    {"pitch", K::kNumber, 0, false, kNotes, "a note (0 any)"},
    {"half", K::kNumber, 200, false, kHalfLives, "a half-life in milliseconds"},
    {"amp", K::kValue, 1, false, kAny},
    {"add", K::kValue, 0, false, kAny},
};
const Param kVolume[] = {
    {"ch", K::kNumber, 0, false, kChannelsOrGlobal, "a channel (0 the global volume)"},
    {"amp", K::kValue, 1, false, kAny},
    {"add", K::kValue, 0, false, kAny},
};
const Param kBeat[] = {
    {"rows", K::kNumber, 0, false, kBeatRows, "a number of rows (0 the pattern)"},
    {"amp", K::kValue, 1, false, kAny},
    {"add", K::kValue, 0, false, kAny},
};

// The fourth field is true for the words that need key and mouse support; plg_Get refuses them
// where the platform traits lack it.
const TypeWord kTypeWords[] = {
    {"texture", make_texture, true, false, kTexture},      {"screen", make_screen, true, false, kScreen},
    {"oscilator", make_oscilator, false, false, kOscilator}, {"constant", make_constant, false, false, kConstant},
    {"window", make_window, true, false, kWindow},         {"mixer", make_mixer, true, false, kMixer},
    {"path", make_path, false, false, kPath},              {"key", make_key, false, true, kKey},
    {"fork", make_fork, true, false, kFork},               {"mouse", make_mouse, false, true, kMouse},
    {"selector", make_selector, false, false, kSelector},  {"blender", make_blender, true, false, kBlender},
    {"note", make_note, false, false, kNote},              {"volume", make_volume, false, false, kVolume},
    {"beat", make_beat, false, false, kBeat},
};

// A plain range test takes negative chars too, which std::isdigit does not allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// These views make two of the private lists usable elsewhere; fx::key_param checks its codes
// against kKeyCodes.
const std::span<const Span> kMixerOps = kMixerOpSpans;
const std::span<const Span> kKeyCodes = kKeyCodeSpans;

std::span<const TypeWord> type_words() { return kTypeWords; }

const TypeWord* find_type(std::string_view word) {
    for (const TypeWord& t : kTypeWords)
        if (t.word == word) return &t;
    return nullptr;
}

// Entries are tried in table order, and the result is null when none fits. The digits are not
// compared with a count, so k0 or k9999 finds the k# entry too.
const Param* find_param(const TypeWord& type, std::string_view name) {
    for (const Param& p : type.params) {
        if (p.name.back() != '#') {
            if (name == p.name) return &p;
            continue;
        }
        // For k# and the name k12 the stem is k and the rest, 12, is all digits, so it matches.
        // Plain k is too short, and key fails on its letters and finds its own entry instead.
        const std::string_view stem = p.name.substr(0, p.name.size() - 1);
        if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) continue;
        bool digits = true;
        for (char c : name.substr(stem.size())) digits = digits && is_digit(c);
        if (digits) return &p;
    }
    return nullptr;
}

float default_of(std::string_view word, std::string_view name) {
    const TypeWord* type = find_type(word);
    const Param* param = type ? find_param(*type, name) : nullptr;
    // A missing pair means the program's tables and its own call disagree, not that a scene is
    // wrong, so this is a logic_error and not a plug-in error.
    if (!param) throw std::logic_error("the scene language has no parameter " + std::string(name) + " of " + std::string(word));
    return param->def;
}

bool allows(std::span<const Span> valid, long long v) {
    if (valid.empty()) return true;
    for (const Span& s : valid)
        if (v >= s.first && v <= s.last) return true;
    return false;
}

std::string describe(std::span<const Span> valid) {
    std::string text;
    for (const Span& s : valid) {
        if (!text.empty()) text += ", ";
        // The open end is tested before the plain forms, so a span from 3 to kUnbounded reads "at
        // least 3" and the marker value is not printed. The mixer's two spans give "0-13, 21".
        if (s.last == kUnbounded)
            text += "at least " + std::to_string(s.first);
        else if (s.first == -kUnbounded)
            text += "at most " + std::to_string(s.last);
        else if (s.first == s.last)
            text += std::to_string(s.first);
        else
            text += std::to_string(s.first) + "-" + std::to_string(s.last);
    }
    return text.empty() ? "any number" : text;
}

}  // namespace language
