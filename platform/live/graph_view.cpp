/*
 * Draws the running show's scene graph as boxes and arrows over the finished picture. watch()
 * gives a show still to be built its own recorder, and took_over() makes that recorder the current
 * one once the show runs. paint() lays the graph out again only when the scene changes, then
 * redraws the canvas from the recorder's answers, dims the picture and scales the canvas over it.
 */
#include "platform/live/graph_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/show.h"
#include "kit/glyphs_6x10.h"
#include "kit/text_overlay.h"

namespace {

// A box: two lines of text (label, then ':' or '=' and the type word) and a
// thumbnail or a value line.
constexpr int kColumns = 17;
constexpr int kThumbW = 64, kThumbH = 48;
constexpr int kPad = 3;
constexpr int kBoxW = kColumns * kit::kGlyphWidth + 2 * kPad;
constexpr int kTextH = 2 * kit::kGlyphHeight;
// With 10-pixel glyphs a stream box is 20 + 48 + 9 = 77 high and a value box 20 + 10 + 9 = 39.
constexpr int kStreamH = kTextH + kThumbH + 3 * kPad, kValueH = kTextH + kit::kGlyphHeight + 3 * kPad;
constexpr int kGapX = 10, kGapY = 22, kMargin = 8;
// The canvas colour that lets the picture through.
constexpr uint32_t kClear = 0xFF000000u;
constexpr uint32_t kInk = 0xFFFFFF, kStreamPaper = 0x1B3A5C, kValuePaper = 0x5C4A14, kEdge = 0xB0B0B0,
                   kLoopEdge = 0xE04030, kValueInk = 0xA8F0A8;
// The picture under the view is shown at this fraction of its brightness.
constexpr int kDimShift = 2;
constexpr uint32_t kDimMask = 0x3F3F3F;  // each channel's top bits after the shift

// Does not clip: the rectangle must lie inside the canvas, as the boxes of a layout do.
void fill(std::vector<uint32_t>& canvas, int cw, int x, int y, int w, int h, uint32_t colour) {
    for (int r = y; r < y + h; ++r) std::fill_n(canvas.begin() + r * cw + x, w, colour);
}

// Bresenham's line with both ends drawn. dy is kept negative, so one error term serves every
// slope, and each pixel is clipped on its own.
void line(std::vector<uint32_t>& canvas, int cw, int ch, int x0, int y0, int x1, int y1, uint32_t colour) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        if (x0 >= 0 && x0 < cw && y0 >= 0 && y0 < ch) canvas[size_t(y0) * size_t(cw) + size_t(x0)] = colour;
        if (x0 == x1 && y0 == y1) return;
        // Taken before either step, so both tests see the same error and one pass can move
        // diagonally.
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

// Keeps 17 characters as they are; 18 become the first 16 and a "~", so the result still fits the
// box.
std::string cut(const std::string& text) { return text.size() > size_t(kColumns) ? text.substr(0, kColumns - 1) + "~" : text; }

}  // namespace

GraphLayout lay_out_graph(const graph::SceneGraph& g) {
    GraphLayout layout;
    const size_t n = g.nodes.size();
    if (n == 0) return layout;
    // Rows by the least number of arrows from the output (node 0).
    std::vector<int> depth(n, -1);
    // A breadth-first walk from the output: a node gets its depth the first time it is reached,
    // which is the shortest way. The depth test also ends loops made by feedback edges.
    std::vector<size_t> queue = {0};
    depth[0] = 0;
    for (size_t q = 0; q < queue.size(); ++q)
        for (const graph::Edge& e : g.edges)
            if (size_t(e.user) == queue[q] && depth[size_t(e.input)] < 0) {
                depth[size_t(e.input)] = depth[queue[q]] + 1;
                queue.push_back(size_t(e.input));
            }
    // row_width holds the x of the next free box in each row, starting at the margin.
    std::vector<int> row_width, row_height;
    for (size_t i = 0; i < n; ++i) {
        if (depth[i] < 0) continue;  // unused
        const size_t row = size_t(depth[i]);
        if (row >= row_width.size()) row_width.resize(row + 1, kMargin), row_height.resize(row + 1, 0);
        const int h = g.nodes[i].stream ? kStreamH : kValueH;
        // y holds the row number for now; the tops are known only when every row's height is, and
        // a later loop replaces it.
        layout.places.push_back({int(i), row_width[row], int(row), kBoxW, h});
        row_width[row] += kBoxW + kGapX;
        row_height[row] = std::max(row_height[row], h);
    }
    std::vector<int> row_top(row_height.size(), kMargin);
    for (size_t r = 1; r < row_height.size(); ++r) row_top[r] = row_top[r - 1] + row_height[r - 1] + kGapY;
    for (GraphLayout::Place& p : layout.places) p.y = row_top[size_t(p.y)];
    // The last box left a gap behind it, which gives way to the margin. With boxes 108 wide, two
    // in a row reach 8 + 2 * 118 = 244, so the width is 244 - 10 + 8 = 242.
    for (int w : row_width) layout.width = std::max(layout.width, w - kGapX + kMargin);
    // back() is valid because node 0 has depth 0, so there is at least one row.
    layout.height = row_top.back() + row_height.back() + kMargin;
    return layout;
}

void GraphView::watch(Show& next) {
    pending_ = std::make_unique<graph::Recorder>();
    pending_->keep_answers(on_);
    // The show gets a bare pointer while the view keeps ownership, so the recorder must outlive
    // the show's use of it.
    next.watch = pending_.get();
}

void GraphView::took_over(const Show& show) {
    // Destroys the previous recorder, so the show that reported to it must be finished with by
    // now.
    current_ = std::move(pending_);
    show_ = &show;
    // No scene has number 0, so the next paint lays out the new graph even if the scene is the
    // same.
    scene_ = 0;
}

void GraphView::toggle() {
    on_ = !on_;
    if (!current_) return;
    current_->keep_answers(on_);
    if (!on_) current_->clear_answers();
}

void GraphView::lay_out() {
    // The show keeps its scene as a digit character: '3' gives 3.
    scene_ = show_->scene - '0';
    graph_ = graph::scene_graph(*show_, scene_, *current_);
    layout_ = lay_out_graph(graph_);
    thumbs_.assign(layout_.places.size(), graph::Picture());
    place_of_.assign(graph_.nodes.size(), -1);
    titles_.clear();
    for (size_t i = 0; i < layout_.places.size(); ++i) {
        const graph::Node& n = graph_.nodes[size_t(layout_.places[i].node)];
        place_of_[size_t(layout_.places[i].node)] = int(i);
        titles_.push_back(cut(n.label));
        // Two titles are pushed for each place, so place i finds its lines at 2 * i and 2 * i + 1.
        titles_.push_back(cut((n.shared ? "= " : ": ") + n.type));
    }
    canvas_.assign(size_t(layout_.width) * size_t(layout_.height), kClear);
}

void GraphView::draw_canvas(const uint32_t palette[256]) {
    const int cw = layout_.width, ch = layout_.height;
    std::fill(canvas_.begin(), canvas_.end(), kClear);
    // Arrows first, from the bottom of a user to the top of its input.
    for (const graph::Edge& e : graph_.edges) {
        const int a = place_of_[size_t(e.user)], b = place_of_[size_t(e.input)];
        // An edge with an end outside the layout has no box to join.
        if (a < 0 || b < 0) continue;
        const GraphLayout::Place& u = layout_.places[size_t(a)];
        const GraphLayout::Place& v = layout_.places[size_t(b)];
        line(canvas_, cw, ch, u.x + u.w / 2, u.y + u.h, v.x + v.w / 2, v.y, e.feedback ? kLoopEdge : kEdge);
    }
    for (size_t i = 0; i < layout_.places.size(); ++i) {
        const GraphLayout::Place& p = layout_.places[i];
        const graph::Node& n = graph_.nodes[size_t(p.node)];
        fill(canvas_, cw, p.x, p.y, p.w, p.h, n.stream ? kStreamPaper : kValuePaper);
        const int tx = p.x + kPad, ty = p.y + kPad;
        kit::draw_text(canvas_.data(), cw, ch, tx, ty, titles_[2 * i], kInk);
        kit::draw_text(canvas_.data(), cw, ch, tx, ty + kit::kGlyphHeight, titles_[2 * i + 1], kInk);
        const int below = ty + kTextH + kPad;
        if (const graph::Picture* pic = current_->picture_of(n.plugin)) {
            graph::Picture& t = thumbs_[i];
            graph::thumbnail(*pic, kThumbW, kThumbH, &t);
            // Centres the thumbnail across the box. The writes below are not clipped, so they rely
            // on it staying within 64 by 48.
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
}

void GraphView::paint(uint32_t* pixels, int width, int height, const uint32_t palette[256]) {
    if (!on_ || !show_ || !current_ || !show_->output) return;
    // Must come before the test for an empty layout, which would otherwise judge the previous
    // scene's.
    if (show_->scene - '0' != scene_) lay_out();
    if (layout_.places.empty()) return;
    draw_canvas(palette);
    const size_t count = size_t(width) * size_t(height);
    // The shift moves low bits of one channel into the next, and the mask removes them: 0xFF8040
    // becomes 0x3FE010, then 0x3F2010.
    for (size_t i = 0; i < count; ++i) pixels[i] = (pixels[i] >> kDimShift) & kDimMask;
    // The canvas scaled to fit the window (at most twice its size), centred,
    // nearest neighbour; its clear pixels let the dimmed picture through.
    const int cw = layout_.width, ch = layout_.height;
    // An 800 by 300 canvas in a 640 by 480 window gives min(2, 0.8, 1.6) = 0.8, so it is drawn 640
    // by 240 with 120 rows above it.
    const double scale = std::min({2.0, double(width) / cw, double(height) / ch});
    const int dw = std::max(1, int(cw * scale)), dh = std::max(1, int(ch * scale));
    const int left = (width - dw) / 2, top = (height - dh) / 2;
    for (int y = 0; y < dh; ++y) {
        // The division comes before the multiplication by cw so that src falls on the start of a
        // row: with ch 100 and dh 200, y 5 reads row 2.
        const uint32_t* src = canvas_.data() + size_t(y) * size_t(ch) / size_t(dh) * size_t(cw);
        uint32_t* dst = pixels + size_t(top + y) * size_t(width) + size_t(left);
        for (int x = 0; x < dw; ++x) {
            const uint32_t c = src[size_t(x) * size_t(cw) / size_t(dw)];
            if (c != kClear) dst[x] = c;
        }
    }
}
