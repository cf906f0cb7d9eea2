// The plug-in graph as the engine builds it, read in-process: the bundled
// production's scenes, and small scripts that show each rule of the picture
// (instances, shared lines, feedback, includes, unused lines).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/graph_fixture.h"
#include "engine/scene_sections.h"
#include "libraries/files/input_file.h"
#include "libraries/format_files/archive_file.h"
#include "libraries/graph/built_graphs.h"
#include "libraries/graph/graph_dot.h"

namespace {

const std::string kProduction = std::string(KESTRIN_SOURCE_DIR) + "/production";

std::vector<graph::SceneGraph> graphs_of(const std::string& archive, const std::string& script, std::string* error) {
    tool::DatFile dat;
    std::string text;
    std::vector<graph::SceneGraph> graphs;
    EXPECT_TRUE(tool::read_archive(archive, dat, *error)) << *error;
    EXPECT_TRUE(files::read_regular_file(script, &text, error)) << *error;
    if (!graph::built_graphs(dat, script, text, {0, 1, 2, 3, 4, 5, 6}, &graphs, error)) graphs.clear();
    return graphs;
}

// The arrows into each box, by the label of the box.
std::map<std::string, int> users_of(const graph::SceneGraph& g) {
    std::map<std::string, int> users;
    for (const graph::Edge& e : g.edges) ++users[g.nodes[size_t(e.input)].label];
    return users;
}

// Every arrow on a feedback loop, as "user.param>input".
std::set<std::string> loop_of(const graph::SceneGraph& g) {
    std::set<std::string> loop;
    for (const graph::Edge& e : g.edges)
        if (e.feedback) loop.insert(g.nodes[size_t(e.user)].label + "." + e.param + ">" + g.nodes[size_t(e.input)].label);
    return loop;
}

struct SceneExpect {
    int scene;  // 0 ... 6
    std::map<std::string, int> types;   // boxes of each type word
    std::map<std::string, int> shared;  // a '=' line: arrows into its one box
    std::map<std::string, int> boxes;   // a ':' line named more than once: its boxes
    std::set<std::string> loop;         // the arrows of the feedback loop
};

// Read off the script: a ':' line gives a box for every place that names it,
// a '=' line one box for all, and the lens scene's window feeds on itself.
const SceneExpect kNivale[] = {
    {0, {{"mixer", 4}, {"oscilator", 4}, {"path", 2}, {"screen", 1}, {"texture", 3}, {"window", 1}}, {}, {}, {}},
    {1, {{"beat", 2}, {"fork", 1}, {"mixer", 12}, {"note", 3}, {"oscilator", 4}, {"path", 3}, {"screen", 1},
         {"texture", 4}, {"window", 2}},
     {}, {{"loop_clock", 2}}, {}},
    {2, {{"constant", 1}, {"mixer", 3}, {"oscilator", 3}, {"path", 2}, {"screen", 1}, {"selector", 1}, {"texture", 3},
         {"window", 1}}, {}, {}, {}},
    {3, {{"blender", 1}, {"fork", 1}, {"mixer", 4}, {"oscilator", 6}, {"path", 3}, {"screen", 1}, {"texture", 2},
         {"window", 1}},
     {{"lens", 5}}, {{"clock", 2}},
     {"lens.win>lens_effect", "lens_effect.s1>frost", "lens_effect.s2>streak", "lens_effect.s3>bright",
      "lens_effect.in>lens", "frost.in>lens", "streak.in>lens", "bright.in>lens"}},
    {4, {{"blender", 1}, {"fork", 1}, {"mixer", 2}, {"oscilator", 3}, {"path", 2}, {"screen", 1}, {"selector", 1},
         {"texture", 4}},
     {{"backdrops", 2}}, {}, {}},
    {5, {{"fork", 2}, {"mixer", 7}, {"oscilator", 3}, {"path", 1}, {"screen", 1}, {"texture", 7}},
     {{"swirl", 2}, {"starry", 2}, {"weave", 2}}, {{"plasma2", 4}, {"rings", 2}}, {}},
    {6, {{"blender", 1}, {"mixer", 3}, {"oscilator", 4}, {"path", 1}, {"screen", 1}, {"selector", 1}, {"texture", 2},
         {"window", 1}}, {}, {}, {}},
};

TEST(SceneGraph, BundledProductionScenesHaveTheirBoxesSharedLinesAndLoop) {
    std::string error;
    const std::vector<graph::SceneGraph> graphs =
        graphs_of(kProduction + "/nivale.dat", kProduction + "/nivale.plg", &error);
    ASSERT_EQ(graphs.size(), 7u) << error;
    for (const SceneExpect& want : kNivale) {
        const graph::SceneGraph& g = graphs[size_t(want.scene)];
        SCOPED_TRACE("scene " + std::to_string(scene_number(want.scene)));
        EXPECT_EQ(g.nodes.front().label, "output");
        std::map<std::string, int> types;
        for (const graph::Node& n : g.nodes) {
            EXPECT_TRUE(n.used()) << n.label << " is unused";
            ++types[n.type];
        }
        EXPECT_EQ(types, want.types);
        const std::map<std::string, int> users = users_of(g);
        for (const graph::Node& n : g.nodes) {
            if (!n.shared) continue;
            const auto it = want.shared.find(n.label);
            // A '=' line named once is no different from a ':' line.
            EXPECT_EQ(users.at(n.label), it == want.shared.end() ? 1 : it->second) << n.label;
            EXPECT_EQ(g.find(n.label).size(), 1u) << n.label;
        }
        for (const auto& [label, count] : want.boxes) EXPECT_EQ(g.find(label).size(), size_t(count)) << label;
        EXPECT_EQ(loop_of(g), want.loop);
        // Every scene includes the fade: its two lines are framed apart.
        for (const char* label : {"fadein", "fade_clock"}) {
            ASSERT_EQ(g.find(label).size(), 1u) << label;
            EXPECT_EQ(g.nodes[size_t(g.find(label)[0])].section, "shared.fade");
        }
    }
}

// The first scene of a small production, built.
graph::SceneGraph first_scene(const graph_test::Production& p, std::string* error) {
    const std::vector<graph::SceneGraph> all = graphs_of(p.dir / "nivale.dat", p.dir / "nivale.plg", error);
    return all.empty() ? graph::SceneGraph() : all[0];
}

TEST(SceneGraph, EachRuleOfThePicture) {
    const graph_test::Production p(
        "<parts>\n"
        "pic = texture(in=a.png);\n"
        "again: mixer(op=3,in=canvas,tex=pic,int=wave);\n"
        "canvas: mixer(op=2,tex=pic,int=wave);\n"
        "loop = window(in=again,win=loop,x=4,w=8,h=8);\n"
        "left: constant(k=1);\n"
        "output: screen(pal=p.pal,in=loop,shade=-3);\n");
    std::string error;
    const graph::SceneGraph g = first_scene(p, &error);
    ASSERT_FALSE(g.nodes.empty()) << error;
    // ':' lines: a box for every place naming them; '=' lines: one box.
    EXPECT_EQ(g.find("wave").size(), 2u);
    EXPECT_EQ(g.find("pic").size(), 1u);
    EXPECT_EQ(users_of(g).at("pic"), 2);
    // The window asks for itself: an arrow from it to it, on the loop.
    EXPECT_EQ(loop_of(g), (std::set<std::string>{"loop.win>loop"}));
    // The included lines keep their section; the lines nothing asks for stay, greyed.
    for (int i : g.find("wave")) EXPECT_EQ(g.nodes[size_t(i)].section, "parts");
    std::set<std::string> unused;
    for (const graph::Node& n : g.nodes)
        if (!n.used()) unused.insert(n.label + ":" + n.section);
    EXPECT_EQ(unused, (std::set<std::string>{"left:b0.plg", "spare:parts"}));
    // A number is shown among the parameters, not as a box; a list stays one parameter.
    const graph::Node& window = g.nodes[size_t(g.find("loop")[0])];
    EXPECT_EQ(window.params, (std::vector<std::string>{"in=again", "win=loop", "x=4", "w=8", "h=8"}));
    // Each arrow is labelled with its parameter's name as the script writes it.
    std::vector<std::string> again_arrows;
    for (const graph::Edge& e : g.edges)
        if (g.nodes[size_t(e.user)].label == "again") again_arrows.push_back(e.param);
    EXPECT_EQ(again_arrows, (std::vector<std::string>{"in", "tex", "int"}));

    const std::string dot = graph::dot_text(g);
    EXPECT_NE(dot.find("subgraph cluster_ninc0"), std::string::npos) << dot;
    EXPECT_NE(dot.find("label=<&lt;parts&gt;>"), std::string::npos) << dot;
    EXPECT_NE(dot.find(">unused<"), std::string::npos) << dot;
    EXPECT_NE(dot.find("[label=<win> color=\"#c0392b\""), std::string::npos) << dot;
}

TEST(SceneGraph, TextFromTheScriptIsEscapedForTheLabels) {
    // A label with markup and a byte outside ASCII must not break dot's HTML labels.
    EXPECT_EQ(graph::dot_escape("a<b>&\"c\"\xff"), "a&lt;b&gt;&amp;&quot;c&quot;\\xff");
    const graph_test::Production p("x<y> = texture(in=a.png);\noutput: screen(pal=p.pal,in=x<y>);\n");
    std::string error;
    const graph::SceneGraph g = first_scene(p, &error);
    ASSERT_FALSE(g.nodes.empty()) << error;
    const std::string dot = graph::dot_text(g);
    EXPECT_NE(dot.find("<B>x&lt;y&gt;</B>"), std::string::npos) << dot;
    EXPECT_EQ(dot.find("x<y>"), std::string::npos) << dot;
}

TEST(SceneGraph, ThumbnailKeepsTheShapeAndTakesThePixelAtItsPlace) {
    struct Case {
        int w, h, max_w, max_h, want_w, want_h;
    };
    const Case cases[] = {
        {320, 240, 128, 96, 128, 96},  // same shape
        {640, 120, 128, 96, 128, 24},  // wide: the width decides
        {50, 400, 128, 96, 12, 96},    // tall: the height decides
        {20, 10, 128, 96, 20, 10},     // small: never enlarged
        {1000, 1, 128, 96, 128, 1},    // never below one pixel
    };
    for (const Case& c : cases) {
        graph::Picture src, out;
        src.width = c.w;
        src.height = c.h;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) src.pixels.push_back(uint8_t((x * 7 + y * 13) & 255));
        graph::thumbnail(src, c.max_w, c.max_h, &out);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_EQ(out.width, c.want_w);
        ASSERT_EQ(out.height, c.want_h);
        ASSERT_EQ(out.pixels.size(), size_t(c.want_w * c.want_h));
        // Corners come from the source's corners' blocks.
        EXPECT_EQ(out.pixels[0], src.pixels[0]);
        const int lx = (c.want_w - 1) * c.w / c.want_w, ly = (c.want_h - 1) * c.h / c.want_h;
        EXPECT_EQ(out.pixels.back(), src.pixels[size_t(ly * c.w + lx)]);
    }
}

}  // namespace
