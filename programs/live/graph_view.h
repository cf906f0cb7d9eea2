// kestrin-live's graph view: the current scene's plug-in graph drawn over the
// picture, each box with the picture or value its plug-in gave in the frame
// just drawn, in rows by distance from the output, at a scale its text can
// be read at; a graph larger than the window is panned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/console_kit.h"
#include "libraries/graph/scene_graph.h"

struct Show;

// Where each box of a scene's graph goes on the view's canvas (pixels at
// scale 1): the used nodes only, in rows by their least number of arrows
// from the output, each row in the order the graph lists them. Each edge
// between two boxes is an arrow from its user to its input with the input's
// parameter name by its start. An arrow to a box further from the output
// leaves the user's bottom for the input's top; one back up (a feedback
// edge, or a box in the same row) leaves the user's top for the input's
// bottom; a box's own input loops out of its right side. The arrows that
// share a side of a box leave it at points of their own, ordered by where
// their other ends are, so that no two lie on each other.
struct GraphLayout {
    struct Place {
        int node;
        int x, y, w, h;
    };
    struct Arrow {
        int edge;                   // index in the graph's edges
        int points;                 // 2, or 4 for a loop
        int x[4], y[4];             // from the user to the input; the head at the last
        int label_x, label_y;       // the top left corner of the parameter's name
    };
    std::vector<Place> places;
    std::vector<Arrow> arrows;
    int width = 0, height = 0;
};
GraphLayout lay_out_graph(const graph::SceneGraph& g);

// A box's text lines: its label (a label longer than a line goes on in a
// second, broken after a '_' where one is near; cut with '~' only past
// two), then ':' or '=' and the type word.
std::vector<std::string> box_title(const graph::Node& n);

class GraphView final : public kit::FramePainter {
public:
    // The show about to be built reports its graph to a recorder of its own.
    void watch(Show& next);
    // `show`, built after watch(), is now the one running.
    void took_over(const Show& show);
    void toggle();
    bool on() const { return on_; }
    // Moves the part of the graph in view by a quarter of the view, right
    // (dx > 0) or down (dy > 0), as far as the graph goes.
    void pan(int dx, int dy);
    void paint(uint32_t* pixels, int width, int height, const uint32_t palette[256]) override;

    // As the last paint drew it: the whole scale of the graph (2 while the
    // graph is larger than the window: its text stays readable; more when
    // the whole fits larger), the part of the graph's canvas (pixels at
    // scale 1) in view, and where that part's top left is in the window.
    struct View {
        int scale = 0;
        int x = 0, y = 0, w = 0, h = 0;
        int left = 0, top = 0;
        int canvas_w = 0, canvas_h = 0;
        bool pans() const { return w < canvas_w || h < canvas_h; }
    };
    const View& view() const { return view_; }
    const GraphLayout& layout() const { return layout_; }  // of the scene last drawn

private:
    void lay_out();
    void draw_canvas(const uint32_t palette[256]);
    void draw_hint(uint32_t* pixels, int width, int height, int scale);

    std::unique_ptr<graph::Recorder> pending_, current_;
    const Show* show_ = nullptr;
    int scene_ = -1;  // the scene laid out (0 ... 6); -1: none
    graph::SceneGraph graph_;
    GraphLayout layout_;
    std::vector<graph::Picture> thumbs_;  // by place, reused from frame to frame
    std::vector<std::vector<std::string>> titles_;  // by place: its text lines
    std::vector<std::string> params_;     // by arrow: its parameter's name
    std::vector<uint32_t> canvas_;
    bool on_ = false;
    View view_;
    int pan_x_ = 0, pan_y_ = 0;  // the view's top left on the canvas
    int panned_scene_ = 0;       // the scene the pan is for: kept while it is rebuilt
};
