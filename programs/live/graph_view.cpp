#include "programs/live/graph_view.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/scene_sections.h"
#include "engine/show.h"
#include "kit/glyphs_6x10.h"
#include "kit/text_overlay.h"
#include "programs/live/side_panel.h"

namespace {

// A box: its text lines (label, then ':' or '=' and the type word) and a
// thumbnail or a value line. Sized so that, drawn twice its size for the
// text to be read, as much of a scene as may be is in a 640 x 480 window:
// thirteen columns hold every label of the bundled production.
constexpr int kColumns = 13;
constexpr int kThumbW = 48, kThumbH = 36;
constexpr int kPad = 3;
constexpr int kBoxW = kColumns * kit::kGlyphWidth + 2 * kPad;
// The row gap holds a parameter's name (two lines of them where they are
// close) and an arrowhead.
constexpr int kGapX = 12, kGapY = 28, kMargin = 6;
constexpr int kHeadLength = 7, kHeadHalf = 3;
constexpr int kLoopOut = 7;  // how far a box's own input loops out of its side
// The whole scale the text is read at, and the window it is the least for:
// larger windows take the whole graph larger when it fits.
constexpr int kReadable = 2, kReadableW = 640, kReadableH = 480;
// The canvas colour that lets the picture through.
constexpr uint32_t kClear = 0xFF000000u;
constexpr uint32_t kInk = 0xFFFFFF, kStreamPaper = 0x1B3A5C, kValuePaper = 0x5C4A14, kEdge = 0xB0B0B0,
                   kLoopEdge = 0xE04030, kValueInk = 0xA8F0A8, kParamInk = 0xF0D890, kHintPaper = 0x202830;
// The picture under the view is shown at this fraction of its brightness.
constexpr int kDimShift = 2;
constexpr uint32_t kDimMask = 0x3F3F3F;  // each channel's top bits after the shift

void fill(std::vector<uint32_t>& canvas, int cw, int x, int y, int w, int h, uint32_t colour) {
    for (int r = y; r < y + h; ++r) std::fill_n(canvas.begin() + r * cw + x, w, colour);
}

void line(std::vector<uint32_t>& canvas, int cw, int ch, int x0, int y0, int x1, int y1, uint32_t colour) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        if (x0 >= 0 && x0 < cw && y0 >= 0 && y0 < ch) canvas[size_t(y0) * size_t(cw) + size_t(x0)] = colour;
        if (x0 == x1 && y0 == y1) return;
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// A filled arrowhead with its tip at (x, y), pointing along (dx, dy).
void head(std::vector<uint32_t>& canvas, int cw, int ch, int x, int y, int dx, int dy, uint32_t colour) {
    const double len = std::sqrt(double(dx) * dx + double(dy) * dy);
    if (len == 0) return;
    const double ux = dx / len, uy = dy / len;
    const double bx = x - ux * kHeadLength, by = y - uy * kHeadLength;
    const int x1 = int(std::lround(bx - uy * kHeadHalf)), y1 = int(std::lround(by + ux * kHeadHalf));
    const int x2 = int(std::lround(bx + uy * kHeadHalf)), y2 = int(std::lround(by - ux * kHeadHalf));
    constexpr int kSteps = 4 * kHeadHalf;
    for (int k = 0; k <= kSteps; ++k)
        line(canvas, cw, ch, x, y, x1 + (x2 - x1) * k / kSteps, y1 + (y2 - y1) * k / kSteps, colour);
}

std::string cut(const std::string& text) { return text.size() > size_t(kColumns) ? text.substr(0, kColumns - 1) + "~" : text; }

int box_height(const graph::Node& n, size_t lines) {
    return int(lines) * kit::kGlyphHeight + (n.stream ? kThumbH : kit::kGlyphHeight) + 3 * kPad;
}

}  // namespace

std::vector<std::string> box_title(const graph::Node& n) {
    std::vector<std::string> lines;
    const std::string& label = n.label;
    if (label.size() <= size_t(kColumns)) {
        lines.push_back(label);
    } else {
        // After the last '_' in the first line, unless that leaves it short.
        size_t at = label.rfind('_', size_t(kColumns - 1));
        at = at == std::string::npos || at < size_t(kColumns / 2) ? size_t(kColumns) : at + 1;
        lines.push_back(label.substr(0, at));
        lines.push_back(cut(label.substr(at)));
    }
    lines.push_back(cut((n.shared ? "= " : ": ") + n.type));
    return lines;
}

GraphLayout lay_out_graph(const graph::SceneGraph& g) {
    GraphLayout layout;
    const size_t n = g.nodes.size();
    if (n == 0) return layout;
    // Rows by the least number of arrows from the output (node 0).
    std::vector<int> depth(n, -1);
    std::vector<size_t> queue = {0};
    depth[0] = 0;
    for (size_t q = 0; q < queue.size(); ++q)
        for (const graph::Edge& e : g.edges)
            if (size_t(e.user) == queue[q] && depth[size_t(e.input)] < 0) {
                depth[size_t(e.input)] = depth[queue[q]] + 1;
                queue.push_back(size_t(e.input));
            }
    std::vector<int> row_width, row_height;
    for (size_t i = 0; i < n; ++i) {
        if (depth[i] < 0) continue;  // unused
        const size_t row = size_t(depth[i]);
        if (row >= row_width.size()) row_width.resize(row + 1, kMargin), row_height.resize(row + 1, 0);
        const int h = box_height(g.nodes[i], box_title(g.nodes[i]).size());
        layout.places.push_back({int(i), row_width[row], int(row), kBoxW, h});
        row_width[row] += kBoxW + kGapX;
        row_height[row] = std::max(row_height[row], h);
    }
    std::vector<int> row_top(row_height.size(), kMargin);
    for (size_t r = 1; r < row_height.size(); ++r) row_top[r] = row_top[r - 1] + row_height[r - 1] + kGapY;
    std::vector<int> place_of(n, -1), row_of;
    for (size_t i = 0; i < layout.places.size(); ++i) {
        GraphLayout::Place& p = layout.places[i];
        place_of[size_t(p.node)] = int(i);
        row_of.push_back(p.y);
        p.y = row_top[size_t(p.y)];
    }
    for (int w : row_width) layout.width = std::max(layout.width, w - kGapX + kMargin);
    layout.height = row_top.back() + row_height.back() + kMargin;

    // Each arrow's two ends, on a side of a box: (place, side) with side 0
    // the top, 1 the bottom; a loop has none.
    struct End {
        int arrow, other_x;
        bool start;
    };
    std::vector<std::vector<End>> sides(2 * layout.places.size());
    for (size_t i = 0; i < g.edges.size(); ++i) {
        const graph::Edge& e = g.edges[i];
        const int a = place_of[size_t(e.user)], b = place_of[size_t(e.input)];
        if (a < 0 || b < 0) continue;
        const GraphLayout::Place& u = layout.places[size_t(a)];
        const GraphLayout::Place& v = layout.places[size_t(b)];
        GraphLayout::Arrow arrow{int(i), 2, {}, {}, 0, 0};
        const int k = int(layout.arrows.size());
        if (a == b) {
            const int r = u.x + u.w, y0 = u.y + u.h / 3, y1 = u.y + 2 * u.h / 3;
            arrow = {int(i), 4, {r, r + kLoopOut, r + kLoopOut, r}, {y0, y0, y1, y1}, r + 2,
                     y0 - kit::kGlyphHeight - 1};
        } else if (row_of[size_t(b)] > row_of[size_t(a)]) {
            sides[2 * size_t(a) + 1].push_back({k, v.x + v.w / 2, true});
            sides[2 * size_t(b)].push_back({k, u.x + u.w / 2, false});
        } else {
            sides[2 * size_t(a)].push_back({k, v.x + v.w / 2, true});
            sides[2 * size_t(b) + 1].push_back({k, u.x + u.w / 2, false});
        }
        layout.arrows.push_back(arrow);
    }
    for (size_t s = 0; s < sides.size(); ++s) {
        std::vector<End>& ends = sides[s];
        std::sort(ends.begin(), ends.end(), [](const End& l, const End& r) {
            return l.other_x != r.other_x ? l.other_x < r.other_x : l.arrow < r.arrow;
        });
        const GraphLayout::Place& p = layout.places[s / 2];
        const bool bottom = s % 2 == 1;
        // Names too wide for the spacing of their arrows take two lines, every
        // other one a glyph further out.
        size_t widest = 0;
        for (const End& end : ends)
            if (end.start) widest = std::max(widest, g.edges[size_t(layout.arrows[size_t(end.arrow)].edge)].param.size());
        const bool stagger = int(widest) * kit::kGlyphWidth + 2 > p.w / int(ends.size() + 1);
        int starts = 0;
        for (size_t j = 0; j < ends.size(); ++j) {
            GraphLayout::Arrow& arrow = layout.arrows[size_t(ends[j].arrow)];
            const int x = p.x + int(int64_t(p.w) * int64_t(j + 1) / int64_t(ends.size() + 1));
            const int y = bottom ? p.y + p.h : p.y - 1;
            const int at = ends[j].start ? 0 : 1;
            arrow.x[at] = x;
            arrow.y[at] = y;
            if (ends[j].start) {
                const int out = stagger && starts++ % 2 == 1 ? kit::kGlyphHeight : 0;
                arrow.label_x = x + 2;
                arrow.label_y = bottom ? y + 2 + out : y - kit::kGlyphHeight - 1 - out;
            }
        }
    }
    return layout;
}

void GraphView::watch(Show& next) {
    pending_ = std::make_unique<graph::Recorder>();
    pending_->keep_answers(on_);
    next.watch = pending_.get();
}

void GraphView::took_over(const Show& show) {
    current_ = std::move(pending_);
    show_ = &show;
    scene_ = -1;
}

void GraphView::toggle() {
    on_ = !on_;
    if (!current_) return;
    current_->keep_answers(on_);
    if (!on_) current_->clear_answers();
}

void GraphView::lay_out() {
    scene_ = show_->scene;
    graph_ = graph::scene_graph(*show_, scene_, *current_);
    layout_ = lay_out_graph(graph_);
    thumbs_.assign(layout_.places.size(), graph::Picture());
    titles_.clear();
    params_.clear();
    for (const GraphLayout::Arrow& a : layout_.arrows) params_.push_back(cut(graph_.edges[size_t(a.edge)].param));
    for (const GraphLayout::Place& p : layout_.places) titles_.push_back(box_title(graph_.nodes[size_t(p.node)]));
    // A rebuild of the scene in view keeps the part in view; another scene
    // starts at the top left, where its output stands.
    if (scene_ != panned_scene_) pan_x_ = pan_y_ = 0;
    panned_scene_ = scene_;
    canvas_.assign(size_t(layout_.width) * size_t(layout_.height), kClear);
}

void GraphView::draw_canvas(const uint32_t palette[256]) {
    const int cw = layout_.width, ch = layout_.height;
    std::fill(canvas_.begin(), canvas_.end(), kClear);
    // Arrows first, then the boxes, then the parameters' names over both.
    for (const GraphLayout::Arrow& a : layout_.arrows) {
        const uint32_t colour = graph_.edges[size_t(a.edge)].feedback ? kLoopEdge : kEdge;
        for (int k = 1; k < a.points; ++k) line(canvas_, cw, ch, a.x[k - 1], a.y[k - 1], a.x[k], a.y[k], colour);
        const int last = a.points - 1;
        head(canvas_, cw, ch, a.x[last], a.y[last], a.x[last] - a.x[last - 1], a.y[last] - a.y[last - 1], colour);
    }
    for (size_t i = 0; i < layout_.places.size(); ++i) {
        const GraphLayout::Place& p = layout_.places[i];
        const graph::Node& n = graph_.nodes[size_t(p.node)];
        fill(canvas_, cw, p.x, p.y, p.w, p.h, n.stream ? kStreamPaper : kValuePaper);
        const int tx = p.x + kPad, ty = p.y + kPad;
        const std::vector<std::string>& title = titles_[i];
        for (size_t l = 0; l < title.size(); ++l)
            kit::draw_text(canvas_.data(), cw, ch, tx, ty + int(l) * kit::kGlyphHeight, title[l], kInk);
        const int below = ty + int(title.size()) * kit::kGlyphHeight + kPad;
        if (const graph::Picture* pic = current_->picture_of(n.plugin)) {
            graph::Picture& t = thumbs_[i];
            graph::thumbnail(*pic, kThumbW, kThumbH, &t);
            const int x0 = p.x + (p.w - t.width) / 2;
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x)
                    canvas_[size_t(below + y) * size_t(cw) + size_t(x0 + x)] =
                        palette[t.pixels[size_t(y) * size_t(t.width) + size_t(x)]];
        } else if (const float* v = current_->value_of(n.plugin)) {
            char text[32];
            std::snprintf(text, sizeof text, "= %.5g", double(*v));
            kit::draw_text(canvas_.data(), cw, ch, tx, below, text, kValueInk);
        } else {
            kit::draw_text(canvas_.data(), cw, ch, tx, below, "(not asked)", kEdge);
        }
    }
    for (size_t i = 0; i < layout_.arrows.size(); ++i) {
        const GraphLayout::Arrow& a = layout_.arrows[i];
        kit::draw_text(canvas_.data(), cw, ch, a.label_x, a.label_y, params_[i],
                       graph_.edges[size_t(a.edge)].feedback ? kLoopEdge : kParamInk);
    }
}

void GraphView::pan(int dx, int dy) {
    // Clamped to the graph when next drawn, where the window's size is known.
    pan_x_ += dx * std::max(1, view_.w / 4);
    pan_y_ += dy * std::max(1, view_.h / 4);
    if (pan_x_ < 0) pan_x_ = 0;
    if (pan_y_ < 0) pan_y_ = 0;
}

void GraphView::paint(uint32_t* pixels, int width, int height, const uint32_t palette[256]) {
    if (!on_ || !show_ || !current_ || !show_->output) return;
    if (show_->scene != scene_) lay_out();
    if (layout_.places.empty() || width <= 0 || height <= 0) return;
    draw_canvas(palette);
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) pixels[i] = (pixels[i] >> kDimShift) & kDimMask;
    // A whole scale, nearest neighbour, so the text stays crisp: twice its
    // size (more on a window larger than 640 x 480 when the whole graph fits
    // so), never less. The hint takes the top line; a graph larger than the
    // rest is panned, with a mark along the bottom and the right edge that
    // shows which part is in view. Clear pixels let the dimmed picture through.
    const int cw = layout_.width, ch = layout_.height;
    const int most = std::max(kReadable, std::min(width * kReadable / kReadableW, height * kReadable / kReadableH));
    const int hint_h = (kit::kGlyphHeight + 2) * kReadable;
    const int room_w = width, room_h = std::max(1, height - hint_h);
    const int fits = std::min(room_w / cw, room_h / ch);
    const int scale = std::min(most, std::max(kReadable, fits));
    // The marks take an edge of the room each, when they are needed.
    const int bar = 3 * scale;
    bool wide = false, tall = false;
    for (int k = 0; k < 2; ++k) {
        tall = ch * scale > room_h - (wide ? bar : 0);
        wide = cw * scale > room_w - (tall ? bar : 0);
    }
    const int view_w = std::clamp((room_w - (tall ? bar : 0)) / scale, 0, cw);
    const int view_h = std::clamp((room_h - (wide ? bar : 0)) / scale, 0, ch);
    pan_x_ = std::clamp(pan_x_, 0, cw - view_w);
    pan_y_ = std::clamp(pan_y_, 0, ch - view_h);
    const int dw = view_w * scale, dh = view_h * scale;
    const int left = wide ? 0 : (room_w - dw) / 2, top = hint_h + (tall ? 0 : (room_h - dh) / 2);
    view_ = {scale, pan_x_, pan_y_, view_w, view_h, left, top, cw, ch};
    for (int y = 0; y < dh; ++y) {
        const uint32_t* src = canvas_.data() + size_t(pan_y_ + y / scale) * size_t(cw) + size_t(pan_x_);
        uint32_t* dst = pixels + size_t(top + y) * size_t(width) + size_t(left);
        for (int x = 0; x < dw; ++x) {
            const uint32_t c = src[x / scale];
            if (c != kClear) dst[x] = c;
        }
    }
    if (wide) draw_scroll_mark(pixels, width, height, left, top + dh, dw, bar, pan_x_, view_w, cw);
    if (tall) draw_scroll_mark(pixels, width, height, left + dw, top, bar, dh, pan_y_, view_h, ch);
    draw_hint(pixels, width, height, kReadable);
}

void GraphView::draw_hint(uint32_t* pixels, int width, int height, int scale) {
    char text[96];
    std::snprintf(text, sizeof text, "scene %d graph  %s  F11: hide", scene_number(scene_),
                  view_.pans() ? "W A S D: pan" : "all in view");
    const int h = std::min(height, (kit::kGlyphHeight + 2) * scale);
    for (int y = 0; y < h; ++y) std::fill_n(pixels + size_t(y) * size_t(width), width, kHintPaper);
    kit::draw_text(pixels, width, height, kit::kGlyphWidth * scale / 2, scale, text, kInk, scale);
}
