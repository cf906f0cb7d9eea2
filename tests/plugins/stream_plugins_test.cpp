// Screen, Texture and Window over the recording platform fake: prime against
// show requests, the changed flag, texture resampling, window paste,
// clipping and re-entry, and their error texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/show.h"
#include "engine/plugin.h"
#include "engine/retired.h"
#include "engine/script.h"
#include "gfx/archive.h"
#include "gfx/bitmap.h"
#include "plugins/screen.h"
#include "plugins/texture.h"
#include "plugins/window.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_support.h"

namespace {

using x11test::Bytes;

// The probes belong to no show: they answer without a Request.
Show* const kNoShow = nullptr;

// A value input the test sets.
class ValueProbe : public Value {
public:
    ValueProbe() : Value(kNoShow, nullptr) {}
    float v = 0;
    float Plug() override { return v; }
    using Value::Plug;
};

// A stream input that records what it is asked and answers through `fn`.
class StreamProbe : public Stream {
public:
    StreamProbe() : Stream(kNoShow, nullptr) {}
    std::vector<std::pair<int, int>> asked;
    std::function<GfxBitmap*(int, int)> fn;
    GfxBitmap* Plug(int w, int h) override {
        asked.emplace_back(w, h);
        return fn ? fn(w, h) : nullptr;
    }
    using Stream::Plug;
};

// A bitmap owned by the test.
struct Pic {
    GfxBitmap* b;
    Pic(int w, int h, uint8_t fill) : b(gfx_Init(w, h)) {
        for (int i = 0; i < w * h; ++i) b->pixels[i] = fill;
    }
    ~Pic() { gfx_Done(b); }
    uint8_t at(int x, int y) const { return b->pixels[y * b->width + x]; }
};

std::vector<uint8_t> pixels_of(const GfxBitmap* b) { return {b->pixels, b->pixels + b->width * b->height}; }

class StreamPlugins : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        dir = x11test::make_temp_dir();
        x11test::write_file(dir + "/t.dat",
                            x11test::archive_bytes({
                                {"pal", x11test::palette_bytes({{0, 1, 2, 3}, {5, 63, 32, 0}})},
                                {"pic.png", x11test::indexed_png(3, 1, {1, 2, 3})},
                                {"quad.png", x11test::indexed_png(2, 2, {1, 2, 3, 4})},
                            }));
        std::string why;
        ASSERT_EQ(dat_Init(show.dat, (dir + "/t.dat").c_str(), why), 1) << why;
    }
    void TearDown() override {
        delete head;
        plg_FreeRetired(show);
        x11test::remove_tree(dir);
    }
    // A section made of `lines`, first line read first.
    Script* build_section(const std::vector<std::string>& lines) {
        for (const auto& l : lines) {
            std::vector<char> buf(l.begin(), l.end());
            buf.push_back('\0');
            head = new Script(show, buf.data(), head);
        }
        head->set_Master(head);
        return head;
    }
    template <class T>
    T* build_plugin(const std::vector<std::string>& lines, const char* label) {
        auto* p = dynamic_cast<T*>(build_section(lines)->plg_Get(label));
        EXPECT_NE(p, nullptr);
        return p;
    }
    Show show;  // a fresh one for each test
    std::string dir;
    Script* head = nullptr;
};

// ---- Screen ------------------------------------------------------------

TEST_F(StreamPlugins, ScreenPrimeAsksItsInputAndShowsNothing) {
    auto* s = build_plugin<Screen>({"output: screen(pal=pal,xres=32,yres=24);"}, "output");
    StreamProbe in;
    Pic frame(32, 24, 0);
    in.fn = [&](int, int) { return frame.b; };
    s->in = &in;

    EXPECT_EQ(s->Plug(0, 0), nullptr);
    EXPECT_EQ(in.asked, (std::vector<std::pair<int, int>>{{32, 24}}));
    EXPECT_TRUE(fake::calls_starting("video_").empty());

    GfxBitmap* shown = nullptr;
    const uint8_t* shown_pal = nullptr;
    fake::state().on_blit = [&](GfxBitmap* f, const uint8_t* p, int, int) { shown = f, shown_pal = p; };
    EXPECT_EQ(s->Plug(256, 256), nullptr);  // the caller's size never reaches the input
    EXPECT_EQ(in.asked.back(), std::make_pair(32, 24));
    // Same shade as before and no scene start: the palette is not rebuilt.
    EXPECT_EQ(fake::calls_starting("video_"), (std::vector<std::string>{"video_Init(32,24)", "video_Blit(0,0)"}));
    EXPECT_EQ(shown, frame.b);
    ASSERT_EQ(shown_pal, s->palette);
    EXPECT_EQ(Bytes(shown_pal, shown_pal + 18), (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63, 32, 0}));
}

TEST_F(StreamPlugins, ScreenDefaultsTo320x240) {
    auto* s = build_plugin<Screen>({"output: screen(pal=pal);"}, "output");
    EXPECT_EQ(s->xres, 320);
    EXPECT_EQ(s->yres, 240);
    s->Plug(0, 0);  // the empty layer behind it gets that size
    s->Plug(256, 256);
    EXPECT_EQ(fake::calls_starting("video_Init"), (std::vector<std::string>{"video_Init(320,240)"}));
}

TEST_F(StreamPlugins, ScreenChangedFlagFollowsSceneStartAndShade) {
    auto* s = build_plugin<Screen>({"output: screen(pal=pal,xres=8,yres=8);"}, "output");
    ValueProbe shade;
    s->shade = &shade;
    const struct {
        int scene_start;  // the show's plg_Shade
        float shade;
        bool show;
        const char* expect;  // the video_Blit record, or "" for a prime
    } frames[] = {
        {1, 0.0f, true, "video_Blit(1,0)"},   // first frame of a scene
        {0, 0.0f, true, "video_Blit(0,0)"},
        {0, 5.0f, true, "video_Blit(1,5)"},
        {0, 5.9f, true, "video_Blit(0,5)"},   // truncated: the same shade
        {0, 9.0f, false, ""},                 // a prime does not touch the last shade
        {0, 5.0f, true, "video_Blit(0,5)"},
        {0, -3.7f, true, "video_Blit(1,-3)"},  // toward zero
        {1, -3.2f, true, "video_Blit(1,-3)"},  // scene start forces a rebuild
        {0, -3.2f, true, "video_Blit(0,-3)"},
    };
    for (const auto& f : frames) {
        show.plg_Shade = f.scene_start;
        shade.v = f.shade;
        fake::state().calls.clear();
        s->Plug(f.show ? 256 : 0, f.show ? 256 : 0);
        const auto blits = fake::calls_starting("video_Blit");
        if (f.show) {
            ASSERT_EQ(blits, std::vector<std::string>{f.expect}) << f.shade;
        } else {
            ASSERT_TRUE(blits.empty());
        }
    }
}

TEST_F(StreamPlugins, ScreenSettingErrors) {
    const struct {
        std::vector<std::string> lines;
        const char* text;
    } cases[] = {
        {{"output: screen(pal=nopal);"}, "-> Error: palette 'nopal' not found !\n"},
        // An earlier look-up left "pal" behind; it must not be taken for this line.
        {{"output: screen(pal=pal);", "second: screen(xres=8);"}, "-> Error: lst_Parse(): parameter pal= is compulsory !\n"},
        {{"output: screen(pal=,xres=8);"}, "-> Error: output: parameter pal= has no value !\n"},
        {{"output: screen(pal=pal,xres=0);"}, "\n\n-> Error: screen 'output': resolution 0x240 is out of range !\n"},
        {{"output: screen(pal=pal,yres=-5);"}, "\n\n-> Error: screen 'output': resolution 320x-5 is out of range !\n"},
    };
    for (const auto& c : cases) {
        KESTRIN_EXPECT_ENGINE_REPORT(
            {
                Script* h = build_section(c.lines);
                h->plg_Get("output");
                if (c.lines.size() > 1) h->plg_Get("second");
            }, 1,
            c.text);
    }
}

TEST_F(StreamPlugins, ScreenOverAnInputWithoutPictureIsAPluginError) {
    KESTRIN_EXPECT_ENGINE_REPORT(build_plugin<Screen>({"inner: screen(pal=pal);", "output: screen(pal=pal,in=inner);"}, "output")
                                   ->Plug(256, 256), 1,
                               "\n\n-> Error: screen 'output': its input gave no picture !\n");
}

// ---- Texture -----------------------------------------------------------

TEST_F(StreamPlugins, TextureResamplesFromTheLoadedPicture) {
    auto* t = build_plugin<Texture>({"t: texture(in=pic.png);"}, "t");
    ASSERT_EQ(t->image->width, 3);
    EXPECT_EQ(pixels_of(t->image), (std::vector<uint8_t>{1, 2, 3}));

    GfxBitmap* same = t->Plug(3, 1);  // its own size: the copy handed out, kept
    EXPECT_EQ(same, t->image);
    same->pixels[0] = 9;  // drawn into: stays while the size stays
    EXPECT_EQ(pixels_of(t->Plug(3, 1)), (std::vector<uint8_t>{9, 2, 3}));
    GfxBitmap* a = t->Plug(2, 1);
    EXPECT_EQ(pixels_of(a), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(t->Plug(2, 1), a);  // kept while the size stays
    // Back to 3 x 1 from the loaded picture, not from the 2 x 1 copy.
    EXPECT_EQ(pixels_of(t->Plug(3, 1)), (std::vector<uint8_t>{1, 2, 3}));
    // Sizes going back and forth never wear the picture down.
    for (int i = 0; i < 5; ++i) t->Plug(2 + i % 2, 1);
    EXPECT_EQ(pixels_of(t->Plug(3, 1)), (std::vector<uint8_t>{1, 2, 3}));
    plg_FreeRetired(show);
    EXPECT_EQ(fake::live_surfaces(), 2);  // the loaded picture and its copy
}

TEST_F(StreamPlugins, APictureHandedOutStaysValidUntilTheFrameEnds) {
    // One texture asked for two sizes in one frame (a picture in a picture):
    // the first picture is still read after the second request.
    auto* t = build_plugin<Texture>({"t = texture(in=quad.png);"}, "t");
    GfxBitmap* big = t->Plug(4, 4);
    GfxBitmap* small = t->Plug(2, 2);
    EXPECT_EQ(pixels_of(small), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(pixels_of(big), (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    plg_FreeRetired(show);
    EXPECT_EQ(fake::live_surfaces(), 2);
}

TEST_F(StreamPlugins, TextureEnlargesInBlocks) {
    auto* t = build_plugin<Texture>({"t: texture(in=quad.png);"}, "t");
    EXPECT_EQ(pixels_of(t->Plug(4, 4)), (std::vector<uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST_F(StreamPlugins, TextureErrors) {
    const struct {
        std::vector<std::string> lines;
        const char* label;
        const char* text;
    } cases[] = {
        {{"t: texture(in=nope.png);"}, "t", "-> Error: texture 'nope.png' not found !\n"},
        // "pic.png" is left in the look-up buffer by the first line.
        {{"a: texture(in=pic.png);", "t: texture(xres=3);"}, "t", "-> Error: lst_Parse(): parameter in= is compulsory !\n"},
    };
    for (const auto& c : cases) {
        KESTRIN_EXPECT_ENGINE_REPORT(
            {
                Script* h = build_section(c.lines);
                if (c.lines.size() > 1) h->plg_Get("a");
                h->plg_Get(c.label);
            }, 1,
            c.text);
    }
    KESTRIN_EXPECT_ENGINE_REPORT(build_plugin<Texture>({"t: texture(in=pic.png);"}, "t")->Plug(0, 0), 1,
                               "\n\n-> Error: texture 't': picture size 0x0 is out of range !\n");
}

// ---- Window ------------------------------------------------------------

class WindowTest : public StreamPlugins {
protected:
    void SetUp() override {
        StreamPlugins::SetUp();
        w = build_plugin<Window>({"w: window(x=0);"}, "w");
        w->in = &in;
        w->win = &win;
        w->x = &x;
        w->y = &y;
        w->W = &W;
        w->H = &H;
        W.v = 4;
        H.v = 3;
        in.fn = [this](int, int) { return bg.b; };
        win.fn = [this](int, int) { return fg.b; };
        for (int i = 0; i < 12; ++i) fg.b->pixels[i] = uint8_t(10 + i);
    }
    // The background with the 4 × 3 foreground pasted at (px, py), clipped.
    std::vector<uint8_t> pasted(int px, int py) const {
        std::vector<uint8_t> out(200, 1);
        for (int yy = 0; yy < 10; ++yy)
            for (int xx = 0; xx < 20; ++xx) {
                const int sx = xx - px, sy = yy - py;
                if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) out[size_t(yy * 20 + xx)] = uint8_t(10 + sy * 4 + sx);
            }
        return out;
    }
    Window* w = nullptr;
    StreamProbe in, win;
    ValueProbe x, y, W, H;
    Pic bg{20, 10, 1};
    Pic fg{4, 3, 0};
};

TEST_F(WindowTest, PastesTheWindowClippedToThePicture) {
    const struct {
        int x, y;
    } cases[] = {
        {2, 1}, {0, 0}, {16, 7},   // inside
        {-2, 1}, {3, -2},          // over the left or top edge
        {18, 8},                   // over the bottom-right corner
        {20, 1}, {25, 1},          // at and beyond the right edge
        {-10, 1}, {1, -30},        // wholly outside left or top
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        std::fill(bg.b->pixels, bg.b->pixels + 200, 1);
        x.v = float(c.x);
        y.v = float(c.y);
        win.asked.clear();
        GfxBitmap* out = w->Plug(20, 10);
        EXPECT_EQ(out, bg.b);  // the input's own picture, changed in place
        EXPECT_EQ(pixels_of(out), pasted(c.x, c.y));
        EXPECT_EQ(win.asked, (std::vector<std::pair<int, int>>{{4, 3}}));
        EXPECT_EQ(w->busy, 0);
    }
    EXPECT_EQ(in.asked.back(), std::make_pair(20, 10));
}

TEST_F(WindowTest, RectangleWithoutAreaPastesNothing) {
    W.v = 0.9f;  // truncates to 0
    EXPECT_EQ(pixels_of(w->Plug(20, 10)), std::vector<uint8_t>(200, 1));
    EXPECT_TRUE(win.asked.empty());
}

TEST_F(WindowTest, ReentryGetsACropOfThePictureUnderConstruction) {
    for (int i = 0; i < 200; ++i) bg.b->pixels[i] = uint8_t(i);
    x.v = 3;
    y.v = 2;
    std::vector<uint8_t> seen;
    GfxBitmap* inner = nullptr;
    // The pasted branch asks the same Window again and brightens what it gets.
    win.fn = [&](int ww, int hh) {
        inner = w->Plug(ww, hh);
        seen = pixels_of(inner);
        for (int i = 0; i < ww * hh; ++i) inner->pixels[i] = uint8_t(inner->pixels[i] + 100);
        return inner;
    };
    GfxBitmap* out = w->Plug(20, 10);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, out);
    EXPECT_EQ(inner, w->own);
    EXPECT_EQ(seen, (std::vector<uint8_t>{43, 44, 45, 46, 63, 64, 65, 66, 83, 84, 85, 86}));
    EXPECT_EQ(out->pixels[2 * 20 + 3], 143);
    EXPECT_EQ(out->pixels[4 * 20 + 6], 186);
    EXPECT_EQ(out->pixels[2 * 20 + 2], 42);  // outside the rectangle
    // The inputs are read once per outer request, not again inside.
    EXPECT_EQ(win.asked.size(), 1u);
}

TEST_F(WindowTest, ReentryCropIsClippedAndKeepsOldPixelsWhereClipped) {
    for (int i = 0; i < 200; ++i) bg.b->pixels[i] = uint8_t(i);
    x.v = -2;
    y.v = 0;
    std::vector<uint8_t> seen;
    win.fn = [&](int ww, int hh) {
        GfxBitmap* inner = w->Plug(ww, hh);
        seen = pixels_of(inner);
        return inner;
    };
    w->Plug(20, 10);
    // Columns 0 and 1 lie left of the picture: they keep the crop's first contents (0).
    EXPECT_EQ(seen, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 20, 21, 0, 0, 40, 41}));
}

TEST_F(WindowTest, ReentryOfAnotherSizeGetsACropOfThatSize) {
    for (int i = 0; i < 200; ++i) bg.b->pixels[i] = uint8_t(i);
    x.v = 5;
    y.v = 5;
    std::vector<std::pair<int, int>> sizes;
    win.fn = [&](int ww, int hh) {
        GfxBitmap* small = w->Plug(2, 2);
        sizes.emplace_back(small->width, small->height);
        EXPECT_EQ(pixels_of(small), (std::vector<uint8_t>{105, 106, 125, 126}));
        GfxBitmap* full = w->Plug(ww, hh);
        sizes.emplace_back(full->width, full->height);
        return full;
    };
    w->Plug(20, 10);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{2, 2}, {4, 3}}));
}

TEST_F(WindowTest, ReentryThroughTheInputBranchIsAPluginError) {
    in.fn = [this](int ww, int hh) { return w->Plug(ww, hh); };
    KESTRIN_EXPECT_ENGINE_REPORT(w->Plug(20, 10), 1, "\n\n-> Error: window 'w': requested from inside its own input picture !\n");
}

TEST_F(StreamPlugins, SharedWindowNamingItselfFeedsBackWithoutRecursing) {
    auto* w = build_plugin<Window>({"w = window(win=w,x=2,y=1,w=4,h=3);"}, "w");
    EXPECT_EQ(w->win, w);
    GfxBitmap* out = w->Plug(20, 10);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 20);
    ASSERT_NE(w->own, nullptr);
    EXPECT_EQ(w->own->width, 4);
    EXPECT_EQ(w->own->height, 3);
    GfxBitmap* again = w->Plug(20, 10);  // steady state: same pictures, nothing new
    EXPECT_EQ(again, out);
    EXPECT_EQ(fake::live_surfaces(), 2);
}

TEST_F(StreamPlugins, WindowDefaultsRectangleTo320x240AtOrigin) {
    auto* w = build_plugin<Window>({"w: window(x=0);"}, "w");
    EXPECT_EQ(w->x->Plug(), 0.0f);
    EXPECT_EQ(w->y->Plug(), 0.0f);
    EXPECT_EQ(w->W->Plug(), 320.0f);
    EXPECT_EQ(w->H->Plug(), 240.0f);
}

}  // namespace
