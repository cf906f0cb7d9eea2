/*
 * Translates a virtual-key code into the console's number for that key, in one function without
 * state. Letters and digits pass through unchanged, the other supported keys go through a switch,
 * and the left and right forms of a modifier share one result.
 */
#include "kit/ptc/ptc_keys.h"

namespace ptc {

int key_code(unsigned vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return int(vk);
    switch (vk) {
        case 0x1B: return 27;  // Escape
        case 0x20: return 32;  // space
        case 0x0D: return 13;  // Return
        case 0x08: return 8;   // Backspace
        case 0x09: return 9;   // Tab
        case 0x10:             // Shift, left and right
        case 0xA0:
        case 0xA1: return 16;
        case 0x11:  // Control
        case 0xA2:
        case 0xA3: return 17;
        case 0x12:  // Alt
        case 0xA4:
        case 0xA5: return 18;
        case 0x25: return 37;  // cursor left, up, right, down
        case 0x26: return 38;
        case 0x27: return 39;
        case 0x28: return 40;
        case 0xBA: return 186;  // ;
        case 0xBC: return 188;  // ,
        case 0xBE: return 190;  // .
        case 0xBF: return 191;  // /
        case 0xC0: return 192;  // `
        case 0xDB: return 219;  // [
        case 0xDC: return 220;  // backslash
        case 0xDD: return 221;  // ]
        case 0xDE: return 222;  // '
        // Minus and equals do not keep their own value as the punctuation above does: 0xBD is 189
        // but gives 45, and 0xBB is 187 but gives 61.
        case 0xBD: return 45;   // -
        case 0xBB: return 61;   // =
        default: return 0;
    }
}

}  // namespace ptc
