// The console's key numbering: the same codes as the Linux console kit
// (letters 65-90, digits 48-57, Escape 27, Shift 16, cursor keys 37-40,
// punctuation 186-222 as the video layer's table expects, '-' 45, '=' 61).
#pragma once

namespace ptc {

// The console's code for a Windows virtual-key code; 0 for keys the console
// does not deliver.
int key_code(unsigned virtual_key);

}  // namespace ptc
