// Small helpers shared by the value and stream effect plug-ins: turning the
// graph's floats into integers, and reading key parameters.
#pragma once

#include <cstdint>

class Script;
class PlugIn;

namespace fx {

// Truncates toward zero. Values outside the int32 range saturate and NaN
// gives 0, so a wild input never turns into undefined behaviour.
inline int32_t trunc_toward_zero(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// A key parameter: an apostrophe and a character, or a decimal scan code.
// The code must be 0-255; a missing parameter, or one that is neither form,
// is a plug-in error naming the keyword.
int key_param(Script* line, const char* keyword);
// What a key parameter's text reads as, before its range is judged: the
// character's code (signed: above 127 is negative) after an apostrophe, or
// the decimal number (-1 when beyond a long). False when it is neither form.
// The checker reads values by it too.
bool read_key_code(const char* text, long* code);

}  // namespace fx

namespace fx {

// Most alternatives a Fork or Selector may have; more is a plug-in error
// instead of an allocation that cannot succeed.
constexpr int kMaxChoices = 4096;

// The choice rules shared by Fork and Selector for types 0 (inc/dec keys),
// 1 (one key per alternative) and 2 (one cycling key), then the wrap into
// 0 ... num - 1. Reads the show's key map.
void step_choice(const uint8_t* key_map, int type, int& current, int num, int inc_key, int dec_key, const int* keys);

// Reads `num` and the type input the way Fork and Selector do (`word` is
// the type word, for the defaults), and checks the count: "number of forked
// streams must be grater then 1".
void read_choice_header(Script* line, const char* word, int& num, PlugIn*& type_input, int& type);

}  // namespace fx

namespace fx {

// The " k1=" ... " k<num>=" key parameters into keys[0 ... num-1], and their
// trace "k0=..,k1=..)" with 0-based indexes.
void read_key_list(Script* line, int* keys, int num);
void report_key_list(const int* keys, int num);

}  // namespace fx
