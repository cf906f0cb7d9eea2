// The numbers written in a scene script, found at their bytes so that one of
// them can be changed in the file and nothing else: the numbers of a section's
// declarations (and of the sections it includes), a number stepped by an
// amount that follows its size, and the file with one number replaced.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
    bool integer = false;  // the parameter takes whole numbers only
    std::string note;      // why it is not editable: "label: NAME", ...
};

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
// parameter's step is at least 1 and its value stays whole. An exponent, if
// written, is kept. Empty when `text` is not a number.
std::string nudged(std::string_view text, int direction, bool fine, bool integer);

// `bytes` with the `length` bytes at `offset` replaced by `text`.
std::string replaced(std::string_view bytes, size_t offset, size_t length, std::string_view text);

}  // namespace number_edit
