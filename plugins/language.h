// The scene language, described once beside the plug-ins that speak it: every
// type word a script may use, the maker of its plug-in class, and the
// parameters that class reads. The factory builds from this table, the
// script checker checks against it, and the authoring guide's plug-in
// reference is tested against it.
#pragma once

#include <climits>
#include <span>
#include <string>
#include <string_view>

class Script;
class PlugIn;

namespace language {

// How a parameter's value is read, and so what may stand there.
enum class Kind {
    kValue,   // a number or the label of a value line (plg_Parse with a default)
    kStream,  // the label of a stream line; absent, a blank layer (plg_Parse)
    kNumber,  // a number, read once when the line is built (num_Parse)
    kName,    // the name of an archive entry (str_Parse)
    kKey,     // a key: an apostrophe and a character, or a code
    kList,    // numbers from here to the end of the parameter list (lst_Parse)
};

// A number written in the script stands for itself there.
constexpr bool takes_number(Kind k) { return k == Kind::kValue || k == Kind::kNumber || k == Kind::kList; }
// A word that is not a number names another line there.
constexpr bool takes_label(Kind k) { return k == Kind::kValue || k == Kind::kStream; }

// Whole numbers first ... last, both included.
struct Span {
    long long first, last;
};
constexpr long long kUnbounded = LLONG_MAX;

struct Param {
    std::string_view name;  // a trailing '#' stands for 1, 2, ... up to the line's num
    Kind kind;
    float def;                    // value of an absent number or value input
    bool required;                // a line without it fails (or, for v#, when it is chosen)
    std::span<const Span> valid;  // the whole numbers it may take after cutting toward zero; empty: any
    std::string_view what = {};   // what a valid value is, for messages: "an operation"
    bool cut = false;             // the plug-in cuts the value toward zero though any is valid

    // The plug-in uses only the whole part of the value.
    bool whole() const { return cut || !valid.empty(); }

    // The keyword as the plug-in looks it up: " name=".
    std::string keyword() const { return " " + std::string(name) + "="; }
};

struct TypeWord {
    std::string_view word;
    PlugIn* (*make)(Script* line, PlugIn* prev);
    bool stream;         // gives pictures; otherwise numbers
    bool key_and_mouse;  // known only where the platform traits have key_and_mouse
    std::span<const Param> params;
};

// Every type word, in the order the factory tests them.
std::span<const TypeWord> type_words();
const TypeWord* find_type(std::string_view word);
// The parameter `name` of `type` ("s3" finds "s#"), or null.
const Param* find_param(const TypeWord& type, std::string_view name);

// The default of parameter `name` of type word `word`, as the plug-in reads
// it; a pair the language does not have is a fault of the caller
// (std::logic_error).
float default_of(std::string_view word, std::string_view name);

// The valid sets the plug-ins themselves test against.
extern const std::span<const Span> kMixerOps;  // the operations a mixer knows
extern const std::span<const Span> kKeyCodes;  // the codes a key parameter may give

// True when `v` lies in one of the spans (an empty set allows everything).
bool allows(std::span<const Span> valid, long long v);
// The set as the messages write it: "0-13, 21", "at least 3" ("at most -1"
// for a span from -kUnbounded).
std::string describe(std::span<const Span> valid);

}  // namespace language
