// The common console layer (PTC_*) over a recording console kit: what it asks
// of the kit, in which order, and how a kit failure ends the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/platform.h"
#include "platform/common/console_layer.h"

namespace {

// The tests drive the PTC_* layer against an in-memory console kit and judge it by the text lines
// that kit leaves behind. The layer reaches the fake console through kit_console() at the end, and
// the console makes the fake surfaces; both append to one shared list. Comparing the whole list
// checks order and also that nothing extra was asked. The list, the key queue, the failure switch
// and the console outlive a test, so the fixture must reset them before each one.
std::vector<std::string> calls;
std::vector<int> waiting_keys;
bool fail_open = false;

// The first and last of the 256 entries stand for the whole palette, printed in decimal: 0x112233
// shows as 1122867.
std::string first_colour(const kit::Palette& p) { return std::to_string(p.data()[0]) + "," + std::to_string(p.data()[255]); }

class RecordingConsole : public kit::BaseConsole {
public:
    void open(const char* title, int width, int height, const kit::Format& format, int pages) override {
        calls.push_back("open " + std::string(title) + " " + std::to_string(width) + "x" + std::to_string(height) +
                        " bits " + std::to_string(format.bits()) + " pages " + std::to_string(pages));
        // Thrown after the call is recorded but before open_ is set, so a failed open leaves the
        // console closed.
        if (fail_open) throw kit::Error("recording kit: no display here");
        open_ = true;
    }
    void close() override {
        calls.push_back("close");
        open_ = false;
    }
    bool is_open() const override { return open_; }
    bool key() override { return !waiting_keys.empty(); }
    kit::Key read() override {
        // Code 0 means no key; calling front() on the empty vector would be undefined.
        if (waiting_keys.empty()) return kit::Key(0);
        const int code = waiting_keys.front();
        waiting_keys.erase(waiting_keys.begin());
        return kit::Key(code);
    }
    void palette(const kit::Palette& p) override { calls.push_back("console palette " + first_colour(p)); }
    void update() override { calls.push_back("update"); }
    kit::BaseSurface* new_surface(int width, int height, const kit::Format& format) const override;

private:
    bool open_ = false;
};

RecordingConsole console;

class RecordingSurface : public kit::BaseSurface {
public:
    RecordingSurface(int width, int height) : pixels_(size_t(width) * size_t(height)) {}
    ~RecordingSurface() override { calls.push_back("surface deleted"); }
    void palette(const kit::Palette& p) override { calls.push_back("surface palette " + first_colour(p)); }
    void* lock() override {
        calls.push_back("lock");
        locked_ = true;
        // The vector is never resized, so each lock returns the same address, which the bitmap
        // test relies on after a blit.
        return pixels_.data();
    }
    void unlock() override {
        calls.push_back("unlock");
        locked_ = false;
    }
    bool locked() const override { return locked_; }
    void copy(kit::BaseConsole& onto) const override {
        // Compares addresses, so a copy to any object but the one global console gives a different
        // line and fails the test.
        calls.push_back(&onto == &console ? "copy onto the console" : "copy elsewhere");
    }

private:
    std::vector<uint8_t> pixels_;
    bool locked_ = false;
};

// Defined down here because it needs the complete RecordingSurface type. The caller owns the new
// surface and has to delete it.
kit::BaseSurface* RecordingConsole::new_surface(int width, int height, const kit::Format& format) const {
    calls.push_back("surface " + std::to_string(width) + "x" + std::to_string(height) + " bits " +
                    std::to_string(format.bits()));
    return new RecordingSurface(width, height);
}

bool take_function_keys(int code) { return code >= 112 && code <= 123; }

class ConsoleLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeping must be off before PTC_Done, or a console kept open by an earlier test would
        // stay open. The list is cleared afterwards because that PTC_Done may itself record a
        // close.
        console_keep_open(false);
        console_key_filter(nullptr);
        PTC_Done();
        calls.clear();
        waiting_keys.clear();
        fail_open = false;
    }
    void TearDown() override {
        console_keep_open(false);
        console_key_filter(nullptr);
    }
};

TEST_F(ConsoleLayer, OpensAnEightBitConsoleWithNoExtraPages) {
    EXPECT_EQ(PTC_Init(320, 240, "Vantor 2k"), 1);
    EXPECT_EQ(PTC_Done(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"open Vantor 2k 320x240 bits 8 pages 0", "close"}));
}

TEST_F(ConsoleLayer, AKeptConsoleOutlivesTheShow) {
    console_keep_open(true);
    PTC_Init(640, 480, "first");
    PTC_Init(320, 240, "second");  // open already: reused
    PTC_Done();                    // kept: stays open
    EXPECT_TRUE(console.is_open());
    console_keep_open(false);
    PTC_Done();
    EXPECT_FALSE(console.is_open());
    EXPECT_EQ(calls, (std::vector<std::string>{"open first 640x480 bits 8 pages 0", "close"}));
}

TEST_F(ConsoleLayer, KeysComeOneAtATimeAndTheFilterTakesItsOwn) {
    waiting_keys = {65, 112, 27};
    EXPECT_EQ(PTC_Kbhit(), 65);
    EXPECT_EQ(PTC_Kbhit(), 112);
    console_key_filter(take_function_keys);
    // Replaces the queue, dropping the 27 left over from above. One PTC_Kbhit call then passes
    // over both 112 and 113 and returns 27.
    waiting_keys = {112, 113, 27, 66};
    EXPECT_EQ(PTC_Kbhit(), 27);  // F1 and F2 went to the filter
    EXPECT_EQ(PTC_Kbhit(), 66);
    EXPECT_EQ(PTC_Kbhit(), 0);
    waiting_keys = {123};
    EXPECT_EQ(PTC_Kbhit(), 0);  // only a taken key was waiting
}

TEST_F(ConsoleLayer, ABitmapIsALockedSurfaceShownByUnlockCopyUpdateLock) {
    PTC_Init(320, 240, "Vantor 2k");
    uint32_t colours[256] = {};
    colours[0] = 0x112233;
    colours[255] = 0xFCFCFC;
    PTC_SetPal(reinterpret_cast<int*>(colours), nullptr);  // before any bitmap: the console's alone
    calls.clear();

    VideoBitmap* bm = PTC_CreateBitmap(4, 3);
    ASSERT_NE(bm, nullptr);
    uint8_t* const pixels = bm->pixels;
    ASSERT_NE(pixels, nullptr);
    // A new surface gets the palette last set, and is handed out locked.
    EXPECT_EQ(calls, (std::vector<std::string>{"surface 4x3 bits 8", "surface palette 1122867,16579836", "lock"}));

    calls.clear();
    // Only entry 0 changes, so the expected lines read 64 (0x40) and still 16579836 (0xFCFCFC) for
    // entry 255.
    colours[0] = 0x000040;
    PTC_SetPal(reinterpret_cast<int*>(colours), bm);
    EXPECT_EQ(PTC_Blit(bm), 1);
    EXPECT_EQ(bm->pixels, pixels);
    EXPECT_EQ(calls, (std::vector<std::string>{"console palette 64,16579836", "surface palette 64,16579836", "unlock",
                                               "copy onto the console", "update", "lock"}));

    calls.clear();
    EXPECT_EQ(PTC_DestroyBitmap(bm), 1);
    // A null bitmap counts as success and adds no line: the list below holds a single unlock and
    // deletion.
    EXPECT_EQ(PTC_DestroyBitmap(nullptr), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"unlock", "surface deleted"}));
}

TEST_F(ConsoleLayer, AConsoleThatCannotOpenEndsTheProgramWithTheKitsMessage) {
    fail_open = true;
    // The exit happens in a child process, so this test program survives it. The pattern is
    // anchored at both ends, so the message must be all that reaches stderr.
    EXPECT_EXIT(PTC_Init(320, 240, "Vantor 2k"), testing::ExitedWithCode(1), "^recording kit: no display here\n$");
}

}  // namespace

// Outside the unnamed namespace, because the layer needs a symbol with external linkage to link
// against.
kit::BaseConsole& kit_console() { return console; }
