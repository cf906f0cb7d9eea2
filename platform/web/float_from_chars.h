// Emscripten 3.1's C++ library declares std::chars_format but has no
// floating-point std::from_chars; the core reads decimal numbers with it. This
// overload, given to the web build's compiler ahead of each source that needs
// it, reads the same forms (an optional minus, digits with a point and an
// exponent, inf, nan; no plus, no blanks, no hexadecimal) through strtod,
// which rounds correctly as well.
#pragma once

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value, chars_format) {
    const char* p = first;
    if (p < last && *p == '-') ++p;
    const bool number = p < last && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'i' ||
                                     *p == 'I' || *p == 'n' || *p == 'N');
    if (!number) return {first, errc::invalid_argument};
    std::string text(first, last);
    // "0x..." reads as the 0 alone, as the decimal form does.
    const size_t digits = size_t(p - first);
    if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
        text.resize(digits + 1);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    if (errno == ERANGE) return {first + (end - text.c_str()), errc::result_out_of_range};
    value = v;
    return {first + (end - text.c_str()), errc()};
}

}  // namespace std
