// kestrin-live's graph view, drawn in-process over a frame of a small show
// and of the bundled production: where the boxes go, that each box shows the
// picture its plug-in gave, the scale its text is drawn at, and the panning
// of a graph larger than the window.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/show.h"
#include "kit/glyphs_6x10.h"
#include "programs/live/graph_view.h"
#include "programs/live/side_panel.h"
#include "tests/support/graph_fixture.h"
#include "libraries/files/input_file.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/graph/built_graphs.h"

namespace {

// A copy of a picture that the next plug-in inverts in place, on a screen of
// the picture's own size.
const char kScene[] =
    "pic = texture(in=g.png);\n"
    "copy: mixer(op=2,tex=pic);\n"
    "top: mixer(op=12,in=copy);\n"
    "dim: oscilator(fce=4,freq=0,phase=-2);\n"
    "never: constant(k=1);\n"
    "output: screen(pal=p.pal,xres=32,yres=24,in=top,shade=dim);\n";

// The show of the production in `dir`, built with the view watching it.
void build(const std::string& dir, Show& show, GraphView& view) {
    view.watch(show);
    const std::string script = dir + "/nivale.plg", archive = dir + "/nivale.dat";
    ShowFiles files;
    files.script = script.c_str();
    files.archive = archive.c_str();
    files.module = nullptr;
    plg_Build(show, files);
    view.took_over(show);
}

struct Built {
    graph_test::Production production;
    Show show;
    GraphView view;
    explicit Built(const char* scene = kScene) : production(scene) { build(production.dir.path(), show, view); }
};

// How many times the 32 x 24 block `block` stands in the picture.
int occurrences(const std::vector<uint32_t>& pixels, int width, int height, const std::vector<uint32_t>& block) {
    int found = 0;
    for (int y = 0; y + 24 <= height; ++y)
        for (int x = 0; x + 32 <= width; ++x) {
            bool same = true;
            for (int r = 0; r < 24 && same; ++r)
                for (int c = 0; c < 32 && same; ++c)
                    same = pixels[size_t(y + r) * size_t(width) + size_t(x + c)] == block[size_t(r * 32 + c)];
            found += same;
        }
    return found;
}

// The view painted over a window of `fill` that holds the whole graph at
// twice its size (below the hint line), read back at the canvas's own size:
// a pixel for each square of four.
std::vector<uint32_t> whole_canvas(GraphView& view, const GraphLayout& layout, const uint32_t palette[256],
                                   uint32_t fill) {
    const int cw = layout.width, ch = layout.height, w = 2 * cw, h = 2 * ch + 2 * (kit::kGlyphHeight + 2);
    std::vector<uint32_t> window(size_t(w) * size_t(h), fill), canvas(size_t(cw) * size_t(ch), fill);
    view.paint(window.data(), w, h, palette);
    const GraphView::View& v = view.view();
    if (v.scale == 0) return canvas;  // hidden: nothing drawn
    EXPECT_EQ(v.scale, 2);
    EXPECT_FALSE(v.pans());
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x)
            canvas[size_t(y) * size_t(cw) + size_t(x)] = window[size_t(v.top + 2 * y) * size_t(w) + size_t(v.left + 2 * x)];
    return canvas;
}

// The graph of the first scene as the tools see it.
graph::SceneGraph first_graph(const graph_test::Production& p) {
    tool::DatFile dat;
    std::string text, error;
    std::vector<graph::SceneGraph> graphs;
    EXPECT_TRUE(tool::read_archive(p.dir / "nivale.dat", dat, error)) << error;
    EXPECT_TRUE(files::read_regular_file(p.dir / "nivale.plg", &text, &error)) << error;
    EXPECT_TRUE(graph::built_graphs(dat, p.dir / "nivale.plg", text, {0}, &graphs, &error)) << error;
    return graphs.empty() ? graph::SceneGraph() : graphs[0];
}

TEST(GraphView, BoxesStandInRowsByTheirDistanceFromTheOutputWithoutOverlapping) {
    const graph_test::Production p(kScene);
    const graph::SceneGraph g = first_graph(p);
    const GraphLayout layout = lay_out_graph(g);
    std::map<std::string, GraphLayout::Place> at;
    for (const GraphLayout::Place& place : layout.places) {
        EXPECT_TRUE(at.emplace(g.nodes[size_t(place.node)].label, place).second) << "placed twice";
        EXPECT_GE(place.x, 0);
        EXPECT_LE(place.x + place.w, layout.width);
        EXPECT_LE(place.y + place.h, layout.height);
    }
    // The unused line has no box.
    EXPECT_EQ(at.size(), 5u);
    EXPECT_FALSE(at.count("never"));
    // Rows: output; top and dim; copy; pic.
    EXPECT_LT(at.at("output").y, at.at("top").y);
    EXPECT_EQ(at.at("top").y, at.at("dim").y);
    EXPECT_LT(at.at("top").y, at.at("copy").y);
    EXPECT_LT(at.at("copy").y, at.at("pic").y);
    for (const auto& [a, pa] : at) {
        for (const auto& [b, pb] : at) {
            if (a >= b) continue;
            EXPECT_TRUE(pa.x + pa.w <= pb.x || pb.x + pb.w <= pa.x || pa.y + pa.h <= pb.y || pb.y + pb.h <= pa.y)
                << a << " and " << b << " overlap";
        }
    }
}

// Each picture box holds the picture its plug-in gave in the frame drawn:
// the copy as it left the copy, before the next mixer inverted it in place.
TEST(GraphView, EachBoxShowsThePictureItsPlugInGaveInTheFrame) {
    Built b;
    const GraphLayout layout = lay_out_graph(first_graph(b.production));
    ASSERT_GT(layout.width, 0);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0xA00000u | uint32_t(i);  // the index shows in the colour
    const int w = layout.width, h = layout.height;  // the canvas at scale 1

    // Hidden, it draws nothing.
    plg_Start(b.show);
    std::vector<uint32_t> pixels = whole_canvas(b.view, layout, palette, 0xFFFFFF);
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()), std::set<uint32_t>{0xFFFFFF});

    b.view.toggle();
    b.show.output->Plug(256, 256);
    pixels = whole_canvas(b.view, layout, palette, 0xFFFFFF);
    std::vector<uint32_t> picture, inverted;
    for (uint8_t v : graph_test::gradient()) {
        picture.push_back(palette[v]);
        inverted.push_back(palette[255 - v]);
    }
    EXPECT_EQ(occurrences(pixels, w, h, picture), 2);   // pic, copy
    EXPECT_EQ(occurrences(pixels, w, h, inverted), 2);  // top, output
    // Between the boxes the picture beneath is dimmed.
    EXPECT_EQ(pixels[0], 0x3F3F3Fu);
}

// A plug-in that takes the same input twice, as `in` and as `tex`.
const char kTwice[] =
    "pic = texture(in=g.png);\n"
    "two: mixer(op=2,in=pic,tex=pic);\n"
    "output: screen(pal=p.pal,xres=32,yres=24,in=two);\n";

// Each arrow ends in a head at its input and has its parameter's name by its
// start; two arrows between the same boxes lie apart all along.
TEST(GraphView, ArrowsHaveHeadsAndNamesAndTwoBetweenTheSameBoxesLieApart) {
    Built b(kTwice);
    const graph::SceneGraph g = first_graph(b.production);
    const GraphLayout layout = lay_out_graph(g);
    const int w = layout.width, h = layout.height;  // the canvas at scale 1
    uint32_t palette[256] = {};
    b.view.toggle();
    plg_Start(b.show);
    b.show.output->Plug(256, 256);
    const std::vector<uint32_t> pixels = whole_canvas(b.view, layout, palette, 0);
    const auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h ? pixels[size_t(y) * w + x] : 1u; };

    std::vector<const GraphLayout::Arrow*> twice;
    std::set<std::string> names;
    ASSERT_EQ(layout.arrows.size(), 3u);
    for (const GraphLayout::Arrow& a : layout.arrows) {
        const graph::Edge& e = g.edges[size_t(a.edge)];
        names.insert(e.param);
        if (g.nodes[size_t(e.user)].label == "two") twice.push_back(&a);
        // Downward, the head spreads wider than the line a few pixels above its tip.
        const int tx = a.x[a.points - 1], ty = a.y[a.points - 1];
        ASSERT_GT(ty, a.y[0]) << e.param;
        const uint32_t edge = at(tx, ty);
        int wide = 0;
        for (int x = tx - 4; x <= tx + 4; ++x) wide += at(x, ty - 5) == edge;
        EXPECT_GE(wide, 3) << "no head on the arrow for " << e.param;
        // The name's first glyph, drawn in one ink that is neither line nor paper.
        const uint8_t* rows = kit::kGlyphRows[e.param[0] - 32];
        uint32_t ink = 0;
        int inked = 0;
        for (int r = 0; r < kit::kGlyphHeight; ++r)
            for (int c = 0; c < kit::kGlyphWidth; ++c) {
                if (!(rows[r] & (0x80 >> c))) continue;
                const uint32_t p = at(a.label_x + c, a.label_y + r);
                if (inked++ == 0) ink = p;
                EXPECT_EQ(p, ink) << e.param << " at " << c << "," << r;
            }
        EXPECT_GT(inked, 0);
        EXPECT_NE(ink, edge);
        EXPECT_NE(ink, 0u);
    }
    EXPECT_EQ(names, (std::set<std::string>{"in", "tex"}));
    ASSERT_EQ(twice.size(), 2u);
    // Straight arrows between the same two boxes: at every row both cross,
    // two pixels or more apart.
    const auto x_at = [](const GraphLayout::Arrow& a, int y) {
        return double(a.x[0]) + double(a.x[1] - a.x[0]) * double(y - a.y[0]) / double(a.y[1] - a.y[0]);
    };
    ASSERT_EQ(twice[0]->y[0], twice[1]->y[0]);
    ASSERT_EQ(twice[0]->y[1], twice[1]->y[1]);
    for (int y = twice[0]->y[0]; y <= twice[0]->y[1]; ++y)
        EXPECT_GE(std::abs(x_at(*twice[0], y) - x_at(*twice[1], y)), 2.0) << "at row " << y;
    // And their pixels along the way differ: each arrow's own column is lit.
    for (const GraphLayout::Arrow* a : twice) {
        const int y = (a->y[0] + a->y[1]) / 2;
        EXPECT_NE(at(int(std::lround(x_at(*a, y))), y), 0u) << "arrow not drawn at row " << y;
    }
}

// A loop between two boxes (the window pastes what its effect made of it)
// and a window that sees itself.
const char kLoops[] =
    "pic = texture(in=g.png);\n"
    "fx: mixer(op=12,in=win);\n"
    "win = window(in=pic,win=fx,x=4,w=8,h=8);\n"
    "self = window(in=win,win=self,x=2,w=8,h=8);\n"
    "output: screen(pal=p.pal,xres=32,yres=24,in=self);\n";

// The arrows of a loop lie apart: no two begin or end at one point, the one
// back up leaves its user's top, and a box's own input loops outside it.
TEST(GraphView, LoopArrowsLieApart) {
    const graph_test::Production p(kLoops);
    const graph::SceneGraph g = first_graph(p);
    const GraphLayout layout = lay_out_graph(g);
    std::map<std::string, GraphLayout::Place> box;
    for (const GraphLayout::Place& place : layout.places) box[g.nodes[size_t(place.node)].label] = place;
    std::map<std::string, const GraphLayout::Arrow*> arrow;  // "user.param>input"
    std::set<std::pair<int, int>> ends;
    for (const GraphLayout::Arrow& a : layout.arrows) {
        const graph::Edge& e = g.edges[size_t(a.edge)];
        arrow[g.nodes[size_t(e.user)].label + "." + e.param + ">" + g.nodes[size_t(e.input)].label] = &a;
        EXPECT_TRUE(ends.insert({a.x[0], a.y[0]}).second) << "two arrows start at " << a.x[0] << "," << a.y[0];
        EXPECT_TRUE(ends.insert({a.x[a.points - 1], a.y[a.points - 1]}).second)
            << "two arrows end at " << a.x[a.points - 1] << "," << a.y[a.points - 1];
    }
    ASSERT_TRUE(arrow.count("win.win>fx") && arrow.count("fx.in>win") && arrow.count("self.win>self"));
    const GraphLayout::Arrow& down = *arrow["win.win>fx"];
    const GraphLayout::Arrow& up = *arrow["fx.in>win"];
    EXPECT_EQ(down.y[0], box["win"].y + box["win"].h);  // from the user's bottom
    EXPECT_EQ(up.y[0], box["fx"].y - 1);                // from the user's top
    EXPECT_EQ(up.y[1], box["win"].y + box["win"].h);    // to the input's bottom
    // Both cross the gap between the two rows, two pixels or more apart.
    const auto x_at = [](const GraphLayout::Arrow& a, int y) {
        return double(a.x[0]) + double(a.x[1] - a.x[0]) * double(y - a.y[0]) / double(a.y[1] - a.y[0]);
    };
    for (int y = down.y[0]; y <= up.y[0]; ++y)
        EXPECT_GE(std::abs(x_at(down, y) - x_at(up, y)), 2.0) << "at row " << y;
    const GraphLayout::Arrow& self = *arrow["self.win>self"];
    ASSERT_EQ(self.points, 4);
    EXPECT_GT(self.x[1], box["self"].x + box["self"].w);
    EXPECT_LE(self.x[1], layout.width);
}

// A frame of the show drawn with the view over it in a window of `w` x `h`.
std::vector<uint32_t> painted(Show& show, GraphView& view, int w, int h) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    uint32_t palette[256] = {};
    show.output->Plug(256, 256);
    view.paint(pixels.data(), w, h, palette);
    return pixels;
}

// Whether `text` stands in the window at (x, y) in white glyphs each pixel of
// which is a square of `scale` pixels.
bool text_at(const std::vector<uint32_t>& pixels, int w, int h, int x, int y, const std::string& text, int scale) {
    for (size_t i = 0; i < text.size(); ++i)
        for (int r = 0; r < kit::kGlyphHeight * scale; ++r)
            for (int c = 0; c < kit::kGlyphWidth * scale; ++c) {
                const int px = x + int(i) * kit::kGlyphWidth * scale + c, py = y + r;
                if (px < 0 || py < 0 || px >= w || py >= h) return false;
                const bool ink = kit::kGlyphRows[text[i] - 32][r / scale] & (0x80 >> (c / scale));
                if (ink != (pixels[size_t(py) * size_t(w) + size_t(px)] == 0xFFFFFFu)) return false;
            }
    return true;
}

// Where a place's label starts in the window, as the last paint put it.
std::pair<int, int> label_in_window(const GraphView::View& v, const GraphLayout::Place& p) {
    return {v.left + (p.x + 3 - v.x) * v.scale, v.top + (p.y + 3 - v.y) * v.scale};
}

// Each of the bundled scenes in the 640 x 480 window: once shrunk to the
// window whole (its text a blur of 6 x 10 glyphs squeezed smaller), now drawn
// at twice its size with the part in view panned. The output's label reads
// at its box, glyph by glyph doubled.
TEST(GraphView, BundledScenesAreDrawnAtTwiceTheirSizeAndPanned) {
    Show show;
    GraphView view;
    build(std::string(KESTRIN_SOURCE_DIR) + "/production", show, view);
    view.toggle();
    plg_Start(show);
    struct Case {
        int scene;  // 0 ... 6
        bool wide, tall;  // larger than the window that way, at twice its size
    };
    const Case cases[] = {{0, true, true}, {1, true, true}, {2, true, true}, {3, true, true},
                          {4, true, true}, {5, true, true}, {6, true, true}};
    for (const Case& c : cases) {
        plg_SetScene(show, c.scene);
        const std::vector<uint32_t> pixels = painted(show, view, 640, 480);
        const GraphView::View& v = view.view();
        EXPECT_EQ(v.scale, 2) << "scene " << c.scene;
        EXPECT_EQ(v.w < v.canvas_w, c.wide) << "scene " << c.scene;
        EXPECT_EQ(v.h < v.canvas_h, c.tall) << "scene " << c.scene;
        EXPECT_LE(v.w * v.scale, 640) << "scene " << c.scene;
        EXPECT_LE(v.h * v.scale, 480) << "scene " << c.scene;
        GraphLayout::Place output{};
        for (const GraphLayout::Place& p : view.layout().places)
            if (p.node == 0) output = p;
        const auto [x, y] = label_in_window(v, output);
        EXPECT_TRUE(text_at(pixels, 640, 480, x, y, "output", 2)) << "scene " << c.scene;
    }
}

// The scale is whole: twice, more when the whole graph fits so on a larger
// window, and twice with panning whatever the window when it does not fit.
TEST(GraphView, ScaleIsWholeAndReadableAndPansOnlyWhatDoesNotFit) {
    Built b;
    b.view.toggle();
    plg_Start(b.show);
    struct Case {
        int w, h, scale;
        bool wide, tall;
    };
    // The small graph's canvas is 192 x 356; the hint takes 24 rows at 2x.
    const Case cases[] = {
        {640, 480, 2, false, true},     // too tall for twice its size
        {1280, 960, 2, false, false},   // the whole at twice
        {1920, 1440, 3, false, false},  // the whole at three times
        {320, 240, 2, true, true},      // a small window: still twice, panned both ways
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> pixels = painted(b.show, b.view, c.w, c.h);
        const GraphView::View& v = b.view.view();
        EXPECT_EQ(v.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(v.w < v.canvas_w, c.wide) << c.w << "x" << c.h;
        EXPECT_EQ(v.h < v.canvas_h, c.tall) << c.w << "x" << c.h;
        const graph::SceneGraph g = first_graph(b.production);
        const GraphLayout layout = lay_out_graph(g);
        const auto [x, y] = label_in_window(v, layout.places[0]);
        EXPECT_TRUE(text_at(pixels, c.w, c.h, x, y, "output", c.scale)) << c.w << "x" << c.h;
    }
    // Windows smaller than the hint line: drawn inside them (ASan sees any
    // write outside), nothing of the graph in view.
    for (const int side : {1, 16, 30}) {
        painted(b.show, b.view, side, side);
        EXPECT_EQ(b.view.view().h, 0) << side;
    }
}

// The track's colours along a row or a column of the window.
std::string track(const std::vector<uint32_t>& pixels, int w, int x0, int y0, int dx, int dy, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) {
        const uint32_t p = pixels[size_t(y0 + i * dy) * size_t(w) + size_t(x0 + i * dx)];
        t += p == SidePanel::kMark ? 'M' : p == SidePanel::kTrack ? '.' : '?';
    }
    return t;
}

// Panning moves the part in view a quarter of the view a step, as far as
// the graph goes and no further, and the marks at the bottom and the right
// edge move with it; another scene starts at the top left again.
TEST(GraphView, PanningMovesThePartInViewAndItsMarks) {
    Built b;
    b.view.toggle();
    plg_Start(b.show);
    const int w = 200, h = 240;  // 97 x 105 of the 192 x 356 canvas in view
    std::vector<uint32_t> pixels = painted(b.show, b.view, w, h);
    GraphView::View v = b.view.view();
    ASSERT_TRUE(v.w < v.canvas_w && v.h < v.canvas_h);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    // The marks lie just past the view: along the bottom, along the right.
    const int dw = v.w * v.scale, dh = v.h * v.scale, bottom = v.top + dh + 1, right = v.left + dw + 1;
    const auto marks = [&] {
        return std::make_pair(track(pixels, w, v.left, bottom, 1, 0, dw), track(pixels, w, right, v.top, 0, 1, dh));
    };
    auto [across, down] = marks();
    EXPECT_EQ(across.find_first_not_of("M."), std::string::npos) << across;
    EXPECT_EQ(across.front(), 'M');
    EXPECT_EQ(across.back(), '.');
    EXPECT_EQ(down.front(), 'M');
    EXPECT_EQ(down.back(), '.');
    const size_t across_mark = across.find('.'), down_mark = down.find('.');

    struct Step {
        int dx, dy;
        int x, y;  // where the view's top left stands after it, -1: at the far end
    };
    const int qx = v.w / 4, qy = v.h / 4;
    const Step steps[] = {
        {+1, 0, qx, 0}, {0, +1, qx, qy}, {+1, +1, 2 * qx, 2 * qy}, {-1, 0, qx, 2 * qy},
        {+50, +50, -1, -1}, {+1, +1, -1, -1}, {-50, -50, 0, 0},
    };
    for (const Step& s : steps) {
        b.view.pan(s.dx, s.dy);
        pixels = painted(b.show, b.view, w, h);
        v = b.view.view();
        const int want_x = s.x < 0 ? v.canvas_w - v.w : std::min(s.x, v.canvas_w - v.w);
        const int want_y = s.y < 0 ? v.canvas_h - v.h : std::min(s.y, v.canvas_h - v.h);
        EXPECT_EQ(v.x, want_x) << s.dx << "," << s.dy;
        EXPECT_EQ(v.y, want_y) << s.dx << "," << s.dy;
        std::tie(across, down) = marks();
        // The mark stands where the view does along the graph, its length the view's share.
        const size_t ax = across.find('M'), ay = down.find('M');
        EXPECT_EQ(ax, size_t(int64_t(dw) * v.x / v.canvas_w)) << across;
        EXPECT_EQ(ay, size_t(int64_t(dh) * v.y / v.canvas_h)) << down;
        const auto length = [](const std::string& t, size_t from) {
            const size_t to = t.find('.', from);
            return int(to == std::string::npos ? t.size() - from : to - from);
        };
        EXPECT_NEAR(length(across, ax), int(across_mark), 1) << across;
        EXPECT_NEAR(length(down, ay), int(down_mark), 1) << down;
        if (s.x < 0) {
            EXPECT_EQ(across.back(), 'M');
            EXPECT_EQ(down.back(), 'M');
        }
    }
    // Another scene starts at the top left again; a rebuild of this one keeps the part in view.
    b.view.pan(+2, +2);
    pixels = painted(b.show, b.view, w, h);
    const int kept_x = b.view.view().x, kept_y = b.view.view().y;
    ASSERT_GT(kept_x, 0);
    ASSERT_GT(kept_y, 0);
    Show rebuilt;
    build(b.production.dir.path(), rebuilt, b.view);
    plg_Start(rebuilt);
    pixels = painted(rebuilt, b.view, w, h);
    EXPECT_EQ(b.view.view().x, kept_x);
    EXPECT_EQ(b.view.view().y, kept_y);
    plg_SetScene(rebuilt, 1);  // a picture and the output: taller than the window
    pixels = painted(rebuilt, b.view, w, h);
    ASSERT_TRUE(b.view.view().pans());
    EXPECT_EQ(b.view.view().y, 0);
}

// A label longer than a box's line goes on in a second; only what is longer
// than two is cut.
TEST(GraphView, LongLabelsTakeASecondLine) {
    struct Case {
        const char* label;
        bool shared;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"output", false, {"output", ": screen"}},
        {"negative_copy", true, {"negative_copy", "= screen"}},      // thirteen: one line
        {"a_very_long_label_name", false, {"a_very_long_", "label_name", ": screen"}},  // after the '_'
        {"ab_cdefghijklmnop", false, {"ab_cdefghijkl", "mnop", ": screen"}},        // a '_' too near the start
        {"abcdefghijklmnopqrstuvwxyz0123", false, {"abcdefghijklm", "nopqrstuvwxy~", ": screen"}},
    };
    for (const Case& c : cases) {
        graph::Node n;
        n.label = c.label;
        n.type = "screen";
        n.shared = c.shared;
        EXPECT_EQ(box_title(n), c.lines) << c.label;
    }
}

}  // namespace
