// The Win32 music layer over a fake BASS.DLL: what it passes to the library,
// how it reads the position word the stand-in reports, and its failure lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/bass/bass_position.h"
#include "platform/win32/bass_music.h"

namespace {

// The fake library: what each entry point was called with, and what it answers.
struct Fake {
    // The fields from here to position are the answers a test sets before a call. Their defaults
    // describe a library that loads, has its entry points and succeeds, so a test names just what
    // differs.
    bool loadable = true;
    std::string missing;  // the entry point the library lacks
    int init_result = 1;
    // The music handle. Tests look for 77 in played, asked and value_asked to see that the layer
    // passes on what MusicLoad returned; 0 makes the load fail.
    uint32_t load_result = 77;
    int error_code = 0;
    uint32_t position = 0;

    // Names in the order of the calls. Position and value requests are not logged here but
    // recorded in asked and value_asked.
    std::vector<std::string> calls;
    std::string loaded_name;
    int init_device = 0;
    uint32_t init_rate = 0, init_flags = 0;
    void* init_window = nullptr;
    // Starts at a value the layer is not expected to pass, as load_offset and load_length do with
    // 1, so a MusicLoad that never ran cannot look like one called with zeros.
    int load_mem = -1;
    std::string load_file;
    uint32_t load_offset = 1, load_length = 1, load_flags = 0;
    uint32_t played = 0, asked = 0;
    // BASS_MusicGetValue: what it was last asked (handle, kind, channel,
    // instrument, note, rows) and what it answers.
    std::vector<int> value_asked;
    double value = 0;
    int loads = 0, unloads = 0;
};

// Global because the entry points are plain functions without a context argument. SetUp replaces
// it, so nothing carries over between tests.
Fake fake;
// Just the addresses of the two tokens matter: they are the library handle and the window the
// layer must hand back unchanged.
int library_token;
int window_token;

int BASS_CALL ErrorGetCode() {
    fake.calls.push_back("ErrorGetCode");
    return fake.error_code;
}
int BASS_CALL Init(int device, uint32_t rate, uint32_t flags, void* window) {
    fake.calls.push_back("Init");
    fake.init_device = device;
    fake.init_rate = rate;
    fake.init_flags = flags;
    fake.init_window = window;
    return fake.init_result;
}
int BASS_CALL Free() {
    fake.calls.push_back("Free");
    return 1;
}
int BASS_CALL Start() {
    fake.calls.push_back("Start");
    return 1;
}
// The file argument is kept as a string, which holds while the layer passes a file name; load_mem
// records the flag so the test can check that it is 0.
uint32_t BASS_CALL MusicLoad(int mem, const void* file, uint32_t offset, uint32_t length, uint32_t flags) {
    fake.calls.push_back("MusicLoad");
    fake.load_mem = mem;
    fake.load_file = static_cast<const char*>(file);
    fake.load_offset = offset;
    fake.load_length = length;
    fake.load_flags = flags;
    return fake.load_result;
}
int BASS_CALL MusicPlay(uint32_t music) {
    fake.calls.push_back("MusicPlay");
    fake.played = music;
    return 1;
}
uint32_t BASS_CALL ChannelGetPosition(uint32_t music) {
    fake.asked = music;
    return fake.position;
}

double BASS_CALL MusicGetValue(uint32_t music, int kind, int channel, int instrument, int note, int rows) {
    fake.value_asked = {int(music), kind, channel, instrument, note, rows};
    return fake.value;
}

struct Entry {
    const char* name;
    void* address;
};
const Entry kEntries[] = {
    {"BASS_ErrorGetCode", reinterpret_cast<void*>(&ErrorGetCode)},
    {"BASS_Init", reinterpret_cast<void*>(&Init)},
    {"BASS_Free", reinterpret_cast<void*>(&Free)},
    {"BASS_Start", reinterpret_cast<void*>(&Start)},
    {"BASS_MusicLoad", reinterpret_cast<void*>(&MusicLoad)},
    {"BASS_MusicPlay", reinterpret_cast<void*>(&MusicPlay)},
    {"BASS_ChannelGetPosition", reinterpret_cast<void*>(&ChannelGetPosition)},
    {"BASS_MusicGetValue", reinterpret_cast<void*>(&MusicGetValue)},
};

// A refused load is not counted, so loads and unloads still balance at 0 and 0 when there is no
// library.
void* load_library(const char* name) {
    fake.loaded_name = name;
    if (!fake.loadable) return nullptr;
    ++fake.loads;
    return &library_token;
}
// The missing name is tested before the table, which lets a test take away one entry point at a
// time. A name without a row in kEntries is reported as absent too.
void* find_entry(void* library, const char* name) {
    EXPECT_EQ(library, &library_token);
    if (fake.missing == name) return nullptr;
    for (const Entry& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}
void unload_library(void* library) {
    EXPECT_EQ(library, &library_token);
    ++fake.unloads;
}
void* foreground_window() { return &window_token; }

class BassMusicTest : public ::testing::Test {
protected:
    void SetUp() override { fake = Fake(); }
    // The line init raised, or "" when it returned.
    std::string init_line() {
        // A failing init leaves by throwing MusicExit, even from inside the EXPECT_EQ, so the
        // check for 1 applies when init returns.
        try {
            EXPECT_EQ(music.init("nivale.xm"), 1);
        } catch (const MusicExit& e) {
            EXPECT_EQ(e.status, 0);
            return e.line;
        }
        return "";
    }
    // Built anew with the fixture for each test, but kept across several init calls within one
    // test.
    BassMusic music{BassLoader{load_library, find_entry, unload_library, foreground_window}};
};

TEST_F(BassMusicTest, StartsTheLibraryWithItsArgumentsAndPlaysTheHandle) {
    ASSERT_EQ(init_line(), "");
    EXPECT_EQ(fake.loaded_name, "BASS.DLL");
    // The exact list also shows that a successful start asks for no error code and frees nothing.
    EXPECT_EQ((std::vector<std::string>{"Init", "Start", "MusicLoad"}), fake.calls);
    EXPECT_EQ(fake.init_device, -1);
    EXPECT_EQ(fake.init_rate, 44100u);
    EXPECT_EQ(fake.init_flags, 0u);
    EXPECT_EQ(fake.init_window, &window_token);
    EXPECT_EQ(fake.load_mem, 0);
    EXPECT_EQ(fake.load_file, "nivale.xm");
    EXPECT_EQ(fake.load_offset, 0u);
    EXPECT_EQ(fake.load_length, 0u);
    EXPECT_EQ(fake.load_flags, 5u);

    EXPECT_EQ(music.play(), 1);
    EXPECT_EQ(fake.played, 77u);
    music.sync();
    EXPECT_EQ(fake.asked, 77u);

    EXPECT_EQ(music.done(), 1);
    EXPECT_EQ(fake.calls.back(), "Free");
    EXPECT_EQ(fake.unloads, 1);
}

// Order in the low word and row in the high word, as the stand-in packs them,
// through the scene table.
TEST_F(BassMusicTest, ReadsOrderFromTheLowWordAndRowFromTheHighWord) {
    ASSERT_EQ(init_line(), "");
    struct Case {
        int order, row, scene;
    };
    // The pairs sit on both sides of scene changes: order 2 row 25 is still scene 0 and row 26 is
    // scene 1, packed as 26 * 65536 + 2 = 1703938. Order 65535 fills the low word and must come
    // back as 65535, not as -1.
    const Case cases[] = {
        {1, 63, 0}, {2, 25, 0}, {2, 26, 1}, {5, 0, 2},  {6, 21, 2},  {6, 22, 3},  {9, 29, 3},
        {9, 30, 4}, {12, 0, 5}, {14, 29, 5}, {14, 30, 6}, {40, 0, 5}, {0, 40, 0}, {65535, 0, 5},
    };
    for (const Case& c : cases) {
        fake.position = bass::position_word(c.order, c.row);
        EXPECT_EQ(music.sync(), c.scene) << c.order << "," << c.row;
        EXPECT_EQ(music.order(), c.order) << c.order << "," << c.row;
    }
}

// The music values go to the library's own entry point with the handle; a
// library without it plays, and the values are those of silence.
TEST_F(BassMusicTest, MusicValuesAskTheLibraryOrAreSilentWithoutIt) {
    ASSERT_EQ(init_line(), "");
    fake.value = 0.25;
    EXPECT_EQ(music.value(1, 3, 0, 0, 0), 0.25);
    EXPECT_EQ(fake.value_asked, (std::vector<int>{77, 1, 3, 0, 0, 0}));
    EXPECT_EQ(music.value(0, 2, 5, 0, 0), 0.25);
    EXPECT_EQ(fake.value_asked, (std::vector<int>{77, 0, 2, 5, 0, 0}));
    music.done();

    // The same music object starts again over a fresh fake. BASS_MusicGetValue is optional, so
    // init succeeds without it, unlike the entry points in the failure table below.
    fake = Fake();
    fake.missing = "BASS_MusicGetValue";
    ASSERT_EQ(init_line(), "");
    EXPECT_EQ(music.value(0, 1, 0, 0, 0), -1);  // no note heard
    EXPECT_EQ(music.value(3, 0, 0, 0, 4), 0);
    EXPECT_TRUE(fake.value_asked.empty());
    music.done();
    EXPECT_EQ(music.value(2, 0, 0, 0, 0), 0);  // nothing loaded
}

TEST_F(BassMusicTest, FailuresPrintTheirLineReleaseTheLibraryAndEndWithZero) {
    struct Case {
        const char* what;
        bool loadable;
        const char* missing;
        int init_result;
        uint32_t load_result;
        int error_code;
        const char* line;
        std::vector<std::string> calls;
    };
    // A missing entry point is found before anything in the library is called, so its list of
    // calls is empty. When Init or MusicLoad fails, the error code is read before Free, and the
    // number goes into the line: code 3 gives "Error(3)".
    const Case cases[] = {
        {"no library", false, "", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_ErrorGetCode", true, "BASS_ErrorGetCode", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_Init", true, "BASS_Init", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_Free", true, "BASS_Free", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_Start", true, "BASS_Start", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_MusicLoad", true, "BASS_MusicLoad", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_MusicPlay", true, "BASS_MusicPlay", 1, 77, 0, "Error: Can't load BASS.DLL\n", {}},
        {"no BASS_ChannelGetPosition", true, "BASS_ChannelGetPosition", 1, 77, 0, "Error: Can't load BASS.DLL\n",
         {}},
        {"device", true, "", 0, 77, 3, "Error(3): Can't initialize device\n", {"Init", "ErrorGetCode", "Free"}},
        {"module", true, "", 1, 0, 4, "Error(4): Can't play the file\n",
         {"Init", "Start", "MusicLoad", "ErrorGetCode", "Free"}},
        {"negative code", true, "", 1, 0, -1, "Error(-1): Can't play the file\n",
         {"Init", "Start", "MusicLoad", "ErrorGetCode", "Free"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake is renewed but the music object is not, so each case after the first also shows
        // that init can be tried again after a failure.
        fake = Fake();
        fake.loadable = c.loadable;
        fake.missing = c.missing;
        fake.init_result = c.init_result;
        fake.load_result = c.load_result;
        fake.error_code = c.error_code;
        EXPECT_EQ(init_line(), c.line);
        EXPECT_EQ(fake.calls, c.calls);
        // Holds as 0 and 0 when the library did not load, and as 1 and 1 when a later step failed.
        EXPECT_EQ(fake.unloads, fake.loads);
        EXPECT_FALSE(music.loaded());
        // The teardown after a failure touches nothing.
        EXPECT_EQ(music.done(), 1);
        EXPECT_EQ(fake.calls, c.calls);
    }
}

TEST_F(BassMusicTest, DoneOnlyReleasesALoadedLibrary) {
    EXPECT_EQ(music.done(), 1);  // before init
    EXPECT_TRUE(fake.calls.empty());
    ASSERT_EQ(init_line(), "");
    music.done();
    // Size of the log after Init, Start, MusicLoad and Free. It must not grow, so the second
    // done() makes no second Free and play() without a library returns 1 without reaching
    // MusicPlay.
    const size_t after_first = fake.calls.size();
    EXPECT_EQ(music.done(), 1);  // twice
    EXPECT_EQ(music.play(), 1);
    EXPECT_EQ(music.sync(), 0);
    EXPECT_EQ(fake.calls.size(), after_first);
    EXPECT_EQ(fake.unloads, 1);
}

}  // namespace
