// The pixel console kit: surfaces, palette, scaling onto the console, key
// codes and key delivery. Runs on SDL's dummy video driver.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/pixel_console.h"

namespace {

// Each test gets a freshly opened 8x6 console with no keys waiting, so the tests can check exactly
// which keys arrive.
class KitConsole : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before open(), because SDL picks its video driver from the environment when
        // video starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        console.open("kit test", 8, 6, kit::Format(8), 0);
        while (console.key()) console.read();  // drop anything the driver queued
    }
    void TearDown() override { console.close(); }
    kit::Console console;
};

// Tells a pixel's place by its value: (3, 2) gives 2 * 16 + 3 = 35. Values stay distinct while x
// and y are below 16, which the largest source here, 16x12, respects.
uint8_t Pattern(int x, int y) { return uint8_t(y * 16 + x); }

TEST(KitSurface, StartsClearedAndKeepsOneAddress) {
    kit::Surface s(5, 3, kit::Format(8));
    auto* p = static_cast<uint8_t*>(s.lock());
    for (int i = 0; i < 15; ++i) EXPECT_EQ(p[i], 0) << i;
    p[14] = 9;
    s.unlock();
    auto* again = static_cast<uint8_t*>(s.lock());
    EXPECT_EQ(again, p);
    EXPECT_EQ(again[14], 9);
    // A lock is exclusive: a second one throws and leaves the first in force, so the unlock below
    // still succeeds and only the one after it throws.
    EXPECT_THROW(s.lock(), kit::Error);
    s.unlock();
    EXPECT_THROW(s.unlock(), kit::Error);
}

TEST(KitSurface, RejectsSizesAndFormatsItCannotHold) {
    EXPECT_THROW(kit::Surface(0, 3, kit::Format(8)), kit::Error);
    EXPECT_THROW(kit::Surface(3, -1, kit::Format(8)), kit::Error);
    EXPECT_THROW(kit::Surface(3, 3, kit::Format(32)), kit::Error);
}

TEST_F(KitConsole, CopyScalesToTheConsoleNearestNeighbour) {
    struct Case {
        int w, h;
    };
    // Same size, enlarged by 2, halved, and an uneven ratio.
    for (Case c : {Case{8, 6}, Case{4, 3}, Case{16, 12}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        kit::Surface s(c.w, c.h, kit::Format(8));
        auto* p = static_cast<uint8_t*>(s.lock());
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) p[y * c.w + x] = Pattern(x, y);
        s.unlock();
        s.copy(console);
        // Integer division rounds the source position down. With the 3x2 source, console pixel (5,
        // 3) takes column 5 * 3 / 8 = 1 and row 3 * 2 / 6 = 1.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(console.frame()[y * 8 + x], Pattern(x * c.w / 8, y * c.h / 6)) << x << "," << y;
    }
}

TEST_F(KitConsole, ShowsTheFrameInTheConsolePalette) {
    uint32_t colours[256];
    // Red rises, green falls and blue stays at 7, so swapped channels would show. Entry 1 is
    // 0xFF01FE07 before loading.
    for (int i = 0; i < 256; ++i) colours[i] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | 7u;
    kit::Palette pal;
    pal.load(colours);
    EXPECT_EQ(pal.data()[1], 0x01FE07u);  // only 24 bits of colour are kept

    kit::Surface s(8, 6, kit::Format(8));
    auto* p = static_cast<uint8_t*>(s.lock());
    // The largest index is 47 * 5 = 235, so none wraps and each pixel has its own colour.
    for (int i = 0; i < 48; ++i) p[i] = uint8_t(i * 5);
    s.unlock();
    s.copy(console);
    // The console is indexed: the palette in force when it updates applies.
    console.palette(pal);
    console.update();
    for (int i = 0; i < 48; ++i) ASSERT_EQ(console.shown()[i], pal.data()[i * 5]) << i;
}

TEST_F(KitConsole, CopyOfALockedSurfaceIsAKitError) {
    kit::Surface s(8, 6, kit::Format(8));
    s.lock();
    EXPECT_THROW(s.copy(console), kit::Error);
}

TEST(KitKeys, CodesForTheDeliveredKeys) {
    const struct {
        int sym, code;
    } cases[] = {
        {SDLK_a, 65},         {SDLK_z, 90},          {SDLK_0, 48},         {SDLK_9, 57},
        {SDLK_SPACE, 32},     {SDLK_ESCAPE, 27},     {SDLK_RETURN, 13},    {SDLK_BACKSPACE, 8},
        {SDLK_TAB, 9},        {SDLK_LSHIFT, 16},     {SDLK_RSHIFT, 16},    {SDLK_LCTRL, 17},
        {SDLK_RALT, 18},      {SDLK_LEFT, 37},       {SDLK_UP, 38},        {SDLK_RIGHT, 39},
        {SDLK_DOWN, 40},      {SDLK_SEMICOLON, 186}, {SDLK_COMMA, 188},    {SDLK_PERIOD, 190},
        {SDLK_SLASH, 191},    {SDLK_BACKQUOTE, 192}, {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220},
        {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222}, {SDLK_MINUS, 45},     {SDLK_EQUALS, 61},
        // Not delivered.
        {SDLK_F1, 0},         {SDLK_KP_1, 0},        {SDLK_CAPSLOCK, 0},   {SDLK_DELETE, 0},
    };
    // Code 0 means the console leaves the key out, which is why SDLK_F1 serves below as the press
    // that must not arrive.
    for (const auto& c : cases) EXPECT_EQ(kit::key_code(c.sym), c.code) << SDL_GetKeyName(c.sym);
}

// Goes through SDL's own queue, so the console's event handling is tested too.
void push_key(SDL_Keycode sym) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.keysym.sym = sym;
    SDL_PushEvent(&ev);
}

TEST_F(KitConsole, DeliversKeyPressesInOrderAndQuitAsEscape) {
    EXPECT_FALSE(console.key());
    // Reading with nothing waiting gives code 0 instead of blocking.
    EXPECT_EQ(console.read().code(), 0);
    push_key(SDLK_F1);  // not a console key
    EXPECT_FALSE(console.key());

    push_key(SDLK_b);
    push_key(SDLK_LEFT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    // The quit event was pushed last and must come out last, as 27, after B (66) and Left (37).
    ASSERT_TRUE(console.key());
    EXPECT_EQ(console.read().code(), 66);
    EXPECT_EQ(console.read().code(), 37);
    EXPECT_EQ(console.read().code(), 27);
    EXPECT_FALSE(console.key());
}

TEST_F(KitConsole, PostedEscapeArrivesOnce) {
    kit::post_escape();
    ASSERT_TRUE(console.key());
    EXPECT_EQ(console.read().code(), 27);
    EXPECT_FALSE(console.key());
}

TEST(KitConsoleDeathTest, NoDisplayIsTheKitErrorReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program afresh in a child, free of SDL state from earlier
    // tests. The child can still inherit the dummy driver setting, so that is removed along with
    // both display names. Exit status 0 is reached only if open() succeeds or report() returns,
    // and either fails the test.
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            kit::Console c;
            try {
                c.open("kit test", 640, 480, kit::Format(8), 0);
            } catch (const kit::Error& e) {
                e.report();
            }
            std::exit(0);
        },
        testing::ExitedWithCode(1), "(^|\n)pixel console: cannot open the display: ");
}

}  // namespace
