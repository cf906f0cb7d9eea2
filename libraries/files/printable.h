// Names from files (archive entries, section names) shown on a terminal:
// control bytes would move the cursor, change colours or retitle the
// window, so everything outside printable ASCII is shown as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace files {

// `text` with bytes outside 0x20..0x7e written as \xNN and '\' as "\\".
std::string printable(std::string_view text);

}  // namespace files
