/*
 * Turns the answers that plug-ins gave in one chosen frame into a single HTML page showing the
 * scene's graph. graph_ready has to find dot first, then graph_begin attaches a recorder to the
 * show, and graph_frame_shown does its work once the chosen frame number comes round. The three
 * share one GraphRun, which carries the dot path, the recorder and the show between the calls. The
 * finished page goes into State::graph, which must be open by then and is committed with the other
 * outputs.
 */
#include "programs/capture/graph_out.h"

#include <cinttypes>
#include <cstdio>

#include "engine/scene_sections.h"
#include "engine/show.h"
#include "programs/capture/capture.h"
#include "libraries/files/input_file.h"
#include "libraries/files/program_path.h"
#include "libraries/format_files/png_file.h"
#include "libraries/graph/dot_program.h"
#include "libraries/graph/graph_dot.h"

namespace capture {

namespace {

// Thumbnails fit this box.
constexpr int kThumbMaxW = 128, kThumbMaxH = 96;

// Keeps the answers given while the graph's frame is drawn.
class FrameRecorder : public graph::Recorder {
public:
    int64_t frame = -1;
    // Passes an answer to the base class only while the chosen frame is being drawn, so answers
    // from earlier or later frames never replace the ones the page needs.
    void picture(const PlugIn* p, const GfxBitmap* picture) override {
        if (headless::state().frame == frame) Recorder::picture(p, picture);
    }
    void value(const PlugIn* p, float v) override {
        if (headless::state().frame == frame) Recorder::value(p, v);
    }
};

struct GraphRun {
    FrameRecorder recorder;
    // Not owned. Null until graph_begin runs, and while it is null graph_frame_shown does nothing.
    Show* show = nullptr;
    std::string dot;
};

// Built on the first call and then kept at one address, which matters because Show::watch holds a
// pointer to the recorder inside it.
GraphRun& graph_run() {
    static GraphRun run;
    return run;
}

// Packs up to three bytes into 24 bits and cuts them into four 6-bit digits, with '=' where input
// ran out. The single byte 77 gives 77 << 16, so the digits are 19 and 16 and the result is
// "TQ==".
std::string base64(const std::vector<uint8_t>& data) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t b = uint32_t(data[i]) << 16 | (i + 1 < data.size() ? uint32_t(data[i + 1]) << 8 : 0) |
                           (i + 2 < data.size() ? uint32_t(data[i + 2]) : 0);
        out += kDigits[b >> 18 & 63];
        out += kDigits[b >> 12 & 63];
        out += i + 1 < data.size() ? kDigits[b >> 6 & 63] : '=';
        out += i + 2 < data.size() ? kDigits[b & 63] : '=';
    }
    return out;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `from` inside `to` is not replaced again.
    // `from` must not be empty, since it would match at every position and the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The page: the scene's graph laid out by dot, each thumbnail written for dot
// to size and then put into the SVG itself as a data: URI.
bool make_page(const graph::SceneGraph& g, const graph::Recorder& recorder, const uint32_t palette[256],
               int64_t frame, std::string* page, std::string* error) {
    uint8_t rgb[256][3];
    // Palette entries hold red in bits 16-23, green in 8-15 and blue in 0-7: 0xFF8000 becomes 255,
    // 128, 0.
    for (int i = 0; i < 256; ++i) {
        rgb[i][0] = uint8_t(palette[i] >> 16);
        rgb[i][1] = uint8_t(palette[i] >> 8);
        rgb[i][2] = uint8_t(palette[i]);
    }
    graph::WorkFolder work;
    if (work.path().empty()) return *error = "cannot make a folder for the graph's pictures", false;
    // Runs parallel to g.nodes by index, so a node that is skipped as unused still has its
    // (untouched) entry.
    std::vector<graph::NodeExtra> extras(g.nodes.size());
    std::vector<std::string> images;
    graph::Picture small;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        const graph::Node& n = g.nodes[i];
        if (!n.used()) continue;
        // A recorded picture wins over a recorded value; a plug-in with neither still gets a text
        // saying so.
        if (const graph::Picture* pic = recorder.picture_of(n.plugin)) {
            graph::thumbnail(*pic, kThumbMaxW, kThumbMaxH, &small);
            const std::string file = work / ("n" + std::to_string(i) + ".png");
            if (!tool::write_png_8bit(file, small.width, small.height, small.pixels.data(), rgb, *error)) return false;
            extras[i].image = file;
            images.push_back(file);
        } else if (const float* v = recorder.value_of(n.plugin)) {
            char text[48];
            std::snprintf(text, sizeof text, "= %.6g", double(*v));
            extras[i].value = text;
        } else {
            extras[i].value = "(not asked in this frame)";
        }
    }
    std::string svg;
    if (!graph::run_dot(graph_run().dot, graph::dot_text(g, &extras), &svg, error)) return false;
    for (const std::string& file : images) {
        std::vector<uint8_t> png;
        if (!files::read_regular_file(file, &png, error)) return false;
        // The quotes are part of the match, so only a complete attribute value is swapped.
        // Afterwards the page no longer refers to files in the work folder.
        replace_all(svg, "\"" + file + "\"", "\"data:image/png;base64," + base64(png) + "\"");
    }
    // The SVG element alone, without its XML prologue.
    const size_t start = svg.find("<svg");
    if (start != std::string::npos) svg.erase(0, start);
    char title[160];
    // snprintf cuts a long title at 159 characters. The section name is escaped because the title
    // goes into the HTML twice.
    std::snprintf(title, sizeof title, "scene %d (%s) at frame %" PRId64, scene_number(g.scene), graph::dot_escape(g.section).c_str(),
                  frame);
    *page = std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Kestrin: ") + title +
            "</title>\n<style>body{font-family:sans-serif;margin:1em}svg{max-width:100%;height:auto}</style>\n"
            "</head>\n<body>\n<h1>" + title + "</h1>\n<p>Each box is a plug-in of the scene: a picture plug-in shows "
            "the picture it gave in this frame, a value plug-in its value. Arrows go from a plug-in to the inputs it "
            "names; red arrows close a feedback loop.</p>\n" + svg + "</body>\n</html>\n";
    return true;
}

}  // namespace

bool graph_ready(std::string* error) {
    // Kept for make_page, which runs dot by this path much later.
    graph_run().dot = files::find_program("dot");
    if (graph_run().dot.empty()) *error = graph::kDotMissing;
    return !graph_run().dot.empty();
}

void graph_begin(Show& show, int64_t frame) {
    GraphRun& run = graph_run();
    run.recorder.frame = frame;
    run.recorder.keep_answers(true);
    run.show = &show;
    show.watch = &run.recorder;
}

void graph_frame_shown(int64_t n) {
    GraphRun& run = graph_run();
    State& s = state();
    if (!run.show || n != run.recorder.frame || !s.graph.is_open()) return;
    const graph::SceneGraph g = graph::scene_graph(*run.show, run.show->scene, run.recorder);
    std::string page, error;
    // A failed write leaves `error` empty, hence the general message; make_page's failures bring
    // their own.
    if (!make_page(g, run.recorder, headless::state().palette, n, &page, &error) || !s.graph.write(page.data(), page.size()))
        fail(error.empty() ? "cannot write the graph page" : error);
}

}  // namespace capture
