// Loading animations from an archive, the files that are refused, and the
// Blender plug-in built from a scene line.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "blend_fixture.h"
#include "libraries/format_files/blend_writer.h"
#include "engine/show.h"
#include "engine/plugin.h"
#include "engine/script.h"
#include "formats/animation_format.h"
#include "gfx/archive.h"
#include "tests/support/fake_platform.h"
#include "tests/support/engine_errors.h"
#include "tests/support/test_support.h"
#include "tests/support/testdata.h"
#include "libraries/files/input_file.h"

namespace {

using blendtest::Bitmap;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Packs a colour table, layer pictures and an animation file into an archive, loads it and
// inspects the result in memory. Further tests break one thing in that archive at a time and
// expect the loader to return null. The last ones build blender plug-ins from scene lines and
// check what they draw or which error ends the run. An archive has to be installed into the
// fixture's show before an animation is loaded or a plug-in is built, since both read it from
// there.
std::string str(const blend::Bytes& b) { return std::string(b.begin(), b.end()); }

std::string layer_png(int w, int h, const std::vector<uint8_t>& values) {
    blend::Bytes out;
    std::string error;
    EXPECT_TRUE(blend::encode_layer_png(w, h, values.data(), &out, &error)) << error;
    return str(out);
}

// A palette picture, so that values beyond 3 can be stored.
std::string index_png(int w, int h, const std::vector<uint8_t>& values) {
    blend::Bytes out;
    std::string error;
    // Only the indices matter to the loader's result, so the 256 colours can stay black.
    const std::vector<uint8_t> palette(768, 0);
    EXPECT_TRUE(blend::encode_indexed_png(w, h, values.data(), palette.data(), &out, &error)) << error;
    return str(out);
}

std::string testdata(const char* name) {
    blend::Bytes b;
    std::string error;
    EXPECT_TRUE(files::read_regular_file(std::string(KESTRIN_TESTDATA) + "/pngsuite/" + name, &b, &error)) << error;
    return str(b);
}

// Overwrites four bytes in place, low byte first, so the entry keeps its length and the offsets
// after it still hold.
void put_i32(std::string& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
}

// "walk": two keys, layer "bar" (a 2 x 5 picture, order 9) and layer "dot" (a
// 3 x 3 palette picture with values up to 7, order 2), table "pal".
constexpr size_t kLayerStart = 17, kLayerBytes = 13 + 12 * 2;

// The picture "dot" holds values above 3 to exercise the masking, "bar" is not square to exercise
// the padding, and the layers are written with the higher order first to exercise the sort.
Entries good_entries() {
    AnimationFile anim;
    anim.table = "pal";
    anim.layers = {{"bar", 9, {0, 4}, {0, 2}, {0, 32}}, {"dot", 2, {1, 2}, {3, 4}, {5, 6}}};
    blend::Bytes file;
    std::string error;
    EXPECT_TRUE(animation_write(anim, &file, &error)) << error;
    return {{"pal.tab", str(blend::ramp_table(16, 13))},
            {"bar.png", layer_png(2, 5, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2})},
            {"dot.png", index_png(3, 3, {4, 5, 6, 7, 3, 2, 1, 0, 255})},
            {"walk", str(file)}};
}

// The reference points into the list, so fetch it again after move_last, which shifts the entries.
std::string& entry(Entries& e, const std::string& name) {
    for (auto& [n, data] : e)
        if (n == name) return data;
    ADD_FAILURE() << "no entry " << name;
    static std::string none;
    return none;
}

// Puts the entry last in the archive, where cutting it short really ends it.
void move_last(Entries& e, const std::string& name) {
    // The directory stores offsets but no sizes, so bytes missing from an entry in the middle
    // would be made up by the next one. The loop must stop after the move, or it would meet the
    // same entry again at the end.
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i].first == name) {
            auto item = e[i];
            e.erase(e.begin() + long(i));
            e.push_back(item);
            return;
        }
}

void remove_entry(Entries& e, const std::string& name) {
    std::erase_if(e, [&](const auto& item) { return item.first == name; });
}

class BlendLoad : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        // The base class enters the temporary directory, and install writes "t.dat" to the current
        // one, so this comes first.
        testsupport::TempDirTest::SetUp();
        fake::reset();
    }
    // May be called repeatedly in one test; a later call rewrites "t.dat" and loads it into the
    // same show. A failed ASSERT leaves only this helper, not the calling test.
    void install(const Entries& e) {
        testsupport::write_file("t.dat", testsupport::make_archive(e));
        std::string why;
        ASSERT_EQ(dat_Init(show.dat, "t.dat", why), 1) << why;
    }
    Show show;  // its archive is the one installed
};

TEST_F(BlendLoad, LoadsSquaresMasksSortsAndSteps) {
    install(good_entries());
    BlendAnimation* a = init_Blender(show.dat, "walk");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keys, 2);
    // Two layers take three slots, because layers are counted from slot 1.
    EXPECT_EQ(a->slots, 3);
    EXPECT_EQ(std::vector<uint8_t>(a->table, a->table + 256), blend::ramp_table(16, 13));

    // Sorted: "dot" (order 2) before "bar" (order 9).
    const BlendLayer* dot = a->layers[1];
    const BlendLayer* bar = a->layers[2];
    EXPECT_EQ(dot->order, 2);
    EXPECT_EQ(bar->order, 9);

    // Values masked to their low two bits.
    ASSERT_EQ(dot->picture->width, 3);
    ASSERT_EQ(dot->picture->height, 3);
    // The low two bits of 4, 5, 6, 7 are 0, 1, 2, 3, and 255 gives 3.
    EXPECT_EQ(std::vector<uint8_t>(dot->picture->pixels, dot->picture->pixels + 9),
              (std::vector<uint8_t>{0, 1, 2, 3, 3, 2, 1, 0, 3}));

    // 2 x 5 centred on a 5 x 5 square: columns 1 and 2.
    const BlendPicture* p = bar->picture;
    ASSERT_EQ(p->width, 5);
    ASSERT_EQ(p->height, 5);
    const uint8_t values[] = {1, 2, 3, 0, 1, 2, 3, 0, 1, 2};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(p->rows[r], p->pixels + r * 5);
        for (int c = 0; c < 5; ++c) {
            // Row 1, column 2 takes values[1 * 2 + 2 - 1] = values[3] = 0; the columns outside 1
            // and 2 are padding.
            const int want = (c == 1 || c == 2) ? values[r * 2 + c - 1] : 0;
            EXPECT_EQ(p->rows[r][c], want) << c << "," << r;
        }
    }
    EXPECT_EQ(bar->scratch, nullptr);

    // A step is the next key minus this one, and the last key steps back to the first: x of 0, 4
    // gives 4 and then 0 - 4 = -4. For "dot", y of 3, 4 ends with 3 - 4 = -1.
    EXPECT_FLOAT_EQ(bar->xstep[0], 4);
    EXPECT_FLOAT_EQ(bar->xstep[1], -4);
    EXPECT_FLOAT_EQ(bar->anglestep[0], 32);
    EXPECT_FLOAT_EQ(dot->ystep[1], -1);
    done_Blender(a);
}

TEST_F(BlendLoad, EqualOrderKeysKeepTheirFileOrder) {
    Entries e = good_entries();
    std::string& file = entry(e, "walk");
    // A layer's order follows its 9-byte name, at 17 + 9 = 26 for "bar" and 17 + 37 + 9 = 63 for
    // "dot".
    put_i32(file, kLayerStart + 9, 4);
    put_i32(file, kLayerStart + kLayerBytes + 9, 4);
    install(e);
    BlendAnimation* a = init_Blender(show.dat, "walk");
    ASSERT_NE(a, nullptr);
    // The width tells the layers apart after loading: "bar" was padded to 5, "dot" stays 3.
    EXPECT_EQ(a->layers[1]->picture->width, 5);  // "bar" first, as written
    EXPECT_EQ(a->layers[2]->picture->width, 3);
    done_Blender(a);
}

// A named change made in place to a fresh set of good entries.
struct Spoil {
    const char* name;
    std::function<void(Entries&)> apply;
};

// Every refused file returns none; under the sanitizers nothing it allocated
// may leak.
TEST_F(BlendLoad, RefusesBrokenFilesWholly) {
    // Two of the cases below take their pictures from the pngsuite test data.
    KESTRIN_NEEDS_TESTDATA();
    // The offset counts from the start of "walk": 9 is the key count, 13 the slot count, and
    // larger ones reach into the layers. The inner function captures by value because it runs
    // after this call has returned.
    auto set_header = [](size_t at, int32_t v) {
        return [=](Entries& e) { put_i32(entry(e, "walk"), at, v); };
    };
    // Moves the entry before fetching it, since the move would leave an earlier reference pointing
    // elsewhere.
    auto cut = [](const char* name, size_t keep) {
        return [=](Entries& e) {
            move_last(e, name);
            entry(e, name).resize(keep);
        };
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    uint32_t nan_bits;
    std::memcpy(&nan_bits, &nan, 4);
    // 1 << 30 keys at 12 bytes a key is 3 * 2^32, which a 32-bit size would wrap to 0. 100000 keys
    // are a plausible count, but two layers of them need 2400043 bytes. The 9000 x 1 picture is
    // small as stored, yet padding it to a square would take 81 million bytes.
    const Spoil spoils[] = {
        {"no animation entry", [](Entries& e) { remove_entry(e, "walk"); }},
        {"no keys", set_header(9, 0)},
        {"negative keys", set_header(9, -1)},
        {"keys beyond any file", set_header(9, 1 << 30)},
        {"keys beyond this entry", [](Entries& e) { put_i32(entry(e, "walk"), 9, 100000), move_last(e, "walk"); }},
        {"no layers", set_header(13, 1)},
        {"layer slots 0", set_header(13, 0)},
        {"negative layer slots", set_header(13, -5)},
        {"more layers than written", [](Entries& e) { put_i32(entry(e, "walk"), 13, 4), move_last(e, "walk"); }},
        {"header cut short", cut("walk", 12)},
        {"tracks cut short", cut("walk", 17 + 2 * kLayerBytes - 2)},
        {"table name without end", [](Entries& e) { std::memset(entry(e, "walk").data(), 'p', 9); }},
        {"picture name without end", [](Entries& e) { std::memset(&entry(e, "walk")[kLayerStart], 'b', 9); }},
        {"track value not a number", set_header(kLayerStart + kLayerBytes + 13 + 4, int32_t(nan_bits))},
        {"no colour table", [](Entries& e) { remove_entry(e, "pal.tab"); }},
        {"colour table cut short", cut("pal.tab", 100)},
        {"no layer picture", [](Entries& e) { remove_entry(e, "dot.png"); }},
        {"layer picture in colour", [](Entries& e) { entry(e, "dot.png") = testdata("basn2c08.png"); }},
        {"layer picture with alpha", [](Entries& e) { entry(e, "dot.png") = testdata("basn4a08.png"); }},
        {"layer picture not a PNG", [](Entries& e) { entry(e, "dot.png") = "definitely not a picture"; }},
        {"layer picture too wide", [](Entries& e) { entry(e, "bar.png") = index_png(9000, 1, std::vector<uint8_t>(9000, 1)); }},
    };
    for (const Spoil& s : spoils) {
        Entries e = good_entries();
        s.apply(e);
        install(e);
        BlendAnimation* a = init_Blender(show.dat, "walk");
        EXPECT_EQ(a, nullptr) << s.name;
        // Null on the expected path; an animation loaded against expectation is released here, so
        // it is not reported as a leak as well.
        done_Blender(a);
    }
    // The same archive unspoilt loads.
    install(good_entries());
    BlendAnimation* a = init_Blender(show.dat, "walk");
    EXPECT_NE(a, nullptr);
    done_Blender(a);
}

// A section of `show` built in memory, lines in reading order.
struct Section {
    // The newest line is the head and links to the one before, so next walks from the last line up
    // to the first.
    Script* head = nullptr;
    Section(Show& show, std::initializer_list<const char*> lines) {
        for (const char* l : lines) {
            std::string text(l);
            head = new Script(show, text.data(), head);
        }
        // Runs once the chain is complete, so that the earlier lines get the last one as their
        // master too.
        head->set_Master(head);
    }
    ~Section() { delete head; }
};

using BlenderPlugin = BlendLoad;

TEST_F(BlenderPlugin, DrawsTheAnimationOverItsOwnPersistentLayer) {
    // One key, layer "dot" only: a 4 x 4 picture of 3s lands as one pixel
    // with table[255] at ((px + 1) div 2, (py + 1) div 2).
    AnimationFile anim{"pal", {{"dot", 0, {2}, {0}, {0}}}};
    blend::Bytes file;
    std::string error;
    ASSERT_TRUE(animation_write(anim, &file, &error)) << error;
    install({{"pal.tab", str(blend::ramp_table(16, 13))},
             {"dot.png", layer_png(4, 4, std::vector<uint8_t>(16, 3))},
             {"hop", str(file)}});
    // The x and y of a line count whole pixels, the tracks half ones, hence the doubling in the
    // sums below. With a single key the step is zero, so frame=0.5 does not move the layer.
    Section s{show, {"b = blender(ani=hop,x=3,y=2,frame=0.5);", "c = blender(ani=hop,x=-1);"}};
    PlugIn* b = s.head->plg_Get("b");
    GfxBitmap* first = b->Plug(12, 8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 12);
    // px = 2 + 6 = 8, py = 4: pixel (4, 2).
    EXPECT_EQ(first->pixels[2 * 12 + 4], 28);
    // Marks a pixel the animation does not touch, to see whether the next call keeps it.
    first->pixels[0] = 77;
    GfxBitmap* second = b->Plug(12, 8);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->pixels[0], 77);  // never cleared

    // x = -1: px = 0, pixel (0, 0).
    GfxBitmap* other = s.head->plg_Get("c")->Plug(4, 4);
    EXPECT_EQ(other->pixels[0], 28);
}

TEST_F(BlendLoad, MissingAnimationsAndKeywordsAreErrors) {
    install(good_entries());
    Section s{show, {"b: blender(ani=nowhere);", "n: blender(in=b);", "e: blender(ani=,x=1);"}};
    // The head is "e" and its next is "n", so this is "b". Its str_Parse puts "nowhere" into the
    // buffer the lines share, and str_Parse leaves that buffer unchanged for an empty value such
    // as the one in "e". The two blanks in the last message surround the empty name.
    Script* first_line = s.head->next->next;
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("b"), 1, "-> Error: animation nowhere not found !\n");
    // With no ani= in the line the report comes from lst_Parse, before any look-up in the archive.
    KESTRIN_EXPECT_ENGINE_REPORT(s.head->plg_Get("n"), 1, "-> Error: lst_Parse(): parameter ani= is compulsory !\n");
    // An empty name is not a stale one: the earlier look-up's "nowhere" is
    // not reused.
    KESTRIN_EXPECT_ENGINE_REPORT({
        first_line->str_Parse(" ani=");
        s.head->plg_Get("e");
    }, 1, "-> Error: animation  not found !\n");
}

}  // namespace
