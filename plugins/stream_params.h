// Parameter helpers shared by the Screen, Texture and Window plug-ins.
#pragma once

#include <cstdint>

class Script;

namespace streams {

// The text of a compulsory name parameter (an archive entry). An absent
// keyword ends with the engine's compulsory-parameter error, an empty value
// with an error naming the keyword: never a name left over from an earlier
// look-up. The text is valid until the next str_Parse.
const char* RequiredName(Script* line, const char* keyword);

// Truncation toward zero that cannot overflow: saturates, NaN gives 0.
inline int32_t Trunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

}  // namespace streams
