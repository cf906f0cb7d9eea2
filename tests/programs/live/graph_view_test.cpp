// kestrin-live's graph view, drawn in-process over a frame of a small show:
// where the boxes go, and that each box shows the picture its plug-in gave.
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

struct Built {
    graph_test::Production production;
    Show show;
    GraphView view;
    explicit Built(const char* scene = kScene) : production(scene) {
        view.watch(show);
        const std::string script = production.dir / "nivale.plg", archive = production.dir / "nivale.dat";
        ShowFiles files;
        files.script = script.c_str();
        files.archive = archive.c_str();
        files.module = nullptr;
        plg_Build(show, files);
        view.took_over(show);
    }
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

// The graph of the first scene as the tools see it.
graph::SceneGraph first_graph(const graph_test::Production& p) {
    tool::DatFile dat;
    std::string text, error;
    std::vector<graph::SceneGraph> graphs;
    EXPECT_TRUE(tool::read_archive(p.dir / "nivale.dat", dat, error)) << error;
    EXPECT_TRUE(files::read_regular_file(p.dir / "nivale.plg", &text, &error)) << error;
    EXPECT_TRUE(graph::built_graphs(dat, p.dir / "nivale.plg", text, {1}, &graphs, &error)) << error;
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
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFF);

    // Hidden, it draws nothing.
    plg_Start(b.show);
    b.view.paint(pixels.data(), w, h, palette);
    EXPECT_EQ(std::set<uint32_t>(pixels.begin(), pixels.end()), std::set<uint32_t>{0xFFFFFF});

    b.view.toggle();
    b.show.output->Plug(256, 256);
    b.view.paint(pixels.data(), w, h, palette);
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
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0);
    uint32_t palette[256] = {};
    b.view.toggle();
    plg_Start(b.show);
    b.show.output->Plug(256, 256);
    b.view.paint(pixels.data(), w, h, palette);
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

}  // namespace
