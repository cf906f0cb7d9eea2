/*
 * Escapes text byte by byte for display; the backslash is doubled so that an escape stays distinct
 * from the same characters typed in the input.
 */
#include "libraries/files/printable.h"

namespace files {

std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that 0xe9 gives index 14 below and not a negative one.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace files
