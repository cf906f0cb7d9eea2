// The page's keys reach the show as the Linux program's keys: every browser
// key the page maps gives the console code the SDL console gives the same key.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include "kit/pixel_console.h"
#include "platform/web/key_codes.h"

namespace {

struct SameKey {
    const char* browser;
    int sdl;
};

constexpr SameKey kKeys[] = {
    {"KeyA", SDLK_a},          {"KeyM", SDLK_m},           {"KeyZ", SDLK_z},
    {"Digit0", SDLK_0},        {"Digit9", SDLK_9},         {"Space", SDLK_SPACE},
    {"Escape", SDLK_ESCAPE},   {"Enter", SDLK_RETURN},     {"Backspace", SDLK_BACKSPACE},
    {"Tab", SDLK_TAB},         {"ShiftLeft", SDLK_LSHIFT}, {"ShiftRight", SDLK_RSHIFT},
    {"ControlLeft", SDLK_LCTRL}, {"ControlRight", SDLK_RCTRL}, {"AltLeft", SDLK_LALT},
    {"AltRight", SDLK_RALT},   {"ArrowLeft", SDLK_LEFT},   {"ArrowUp", SDLK_UP},
    {"ArrowRight", SDLK_RIGHT}, {"ArrowDown", SDLK_DOWN},  {"Semicolon", SDLK_SEMICOLON},
    {"Comma", SDLK_COMMA},     {"Period", SDLK_PERIOD},    {"Slash", SDLK_SLASH},
    {"Backquote", SDLK_BACKQUOTE}, {"BracketLeft", SDLK_LEFTBRACKET}, {"Backslash", SDLK_BACKSLASH},
    {"BracketRight", SDLK_RIGHTBRACKET}, {"Quote", SDLK_QUOTE}, {"Minus", SDLK_MINUS},
    {"Equal", SDLK_EQUALS},
};

TEST(WebKeyCodes, SameCodesAsTheLinuxConsole) {
    for (const SameKey& k : kKeys) {
        EXPECT_NE(kit::key_code(k.sdl), 0) << k.browser;
        EXPECT_EQ(web_key_code(k.browser), kit::key_code(k.sdl)) << k.browser;
    }
}

// Keys the Linux console does not deliver to the show, and names that only
// look like the mapped ones, give no key.
TEST(WebKeyCodes, OthersGiveNone) {
    for (const char* code : {"F1", "F9", "PageUp", "Home", "Pause", "Key", "KeyAB", "Keya", "Digit", "Digit10",
                             "Numpad1", "", "space"})
        EXPECT_EQ(web_key_code(code), 0) << code;
    EXPECT_EQ(web_key_code(nullptr), 0);
}

}  // namespace
