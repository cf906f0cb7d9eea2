// The numbers written in a scene script, found at their bytes so that one of
// them can be changed in the file and nothing else: the numbers of a section's
// declarations (and of the sections it includes), a number stepped by an
// amount that follows its size, and the file with one number replaced.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/language.h"

namespace number_edit {

// One parameter value of a declaration, where the file holds it.
struct ScriptNumber {
    std::string section;  // the section whose declaration holds it ("common" for an included one)
    int line = 0;         // the file's line the value starts on, counted from 1
    std::string label;    // the declaration's label
    std::string param;    // the parameter's name; a list's values are "y[1]", "y[2]", ...
    std::string text;     // the number as written, or the word written there
    size_t offset = 0;    // the number's bytes in the file (editable ones only)
    size_t length = 0;
    bool editable = false;
    bool integer = false;                   // the plug-in uses the value's whole part only
    std::span<const language::Span> valid;  // the whole numbers it may take; empty: any
    std::string what;                       // what a valid value is: "an operation"
    std::string note;  // why it is not editable: "label: NAME", "not stepped: ..."
};

// Why `text`, written as a parameter's value, is not stepped: "" when the
// engine reads all of it as the number it spells (digits with an optional
// sign, fraction and exponent; at most kMaxDigits digits before the
// exponent, at most three in it; a value inside a float's normal range, or
// zero). Otherwise the engine reads only a prefix ("0x10" and "0abc" as 0),
// a float cannot hold it ("1e39"), or so many digits would not come back
// as written after a step.
std::string unsteppable(std::string_view text);
constexpr size_t kMaxDigits = 15;  // a double keeps 15 decimal digits exactly

// The values of numeric parameters in the declarations of section `section`
// of the script `bytes`, then those of each section it includes (each
// section once), in file order within a section. A parameter written twice
// is listed the first time, as the plug-in reads it. Empty when the
// section is not there.
std::vector<ScriptNumber> section_numbers(std::string_view bytes, std::string_view section);

// The number found again by its place: the same section, line, label and
// parameter. Null when there is none (the file was edited there).
const ScriptNumber* find_number(const std::vector<ScriptNumber>& numbers, const ScriptNumber& place);

// `text` (a number as the script writes it) moved up (direction +1) or down
// (-1) by a tenth (coarse) or a hundredth (fine) of its order of magnitude,
// written with as many decimals as it had or as the step needs; an integer
// parameter's step is at least 1, its value stays whole and, when `valid`
// is given, goes on to the next value it allows. An exponent, a leading or
// trailing point, if written, is kept. Empty when `text` is unsteppable or
// the step would leave the range (a float's, an int's, `valid`).
std::string nudged(std::string_view text, int direction, bool fine, bool integer,
                   std::span<const language::Span> valid = {});

// `bytes` with the `length` bytes at `offset` replaced by `text`.
std::string replaced(std::string_view bytes, size_t offset, size_t length, std::string_view text);

}  // namespace number_edit
