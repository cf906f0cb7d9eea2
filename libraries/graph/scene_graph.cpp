/*
 * Learns from the engine's build which plug-in took which input and turns that into flat lists of
 * nodes and edges. Recorder fills its input table through the watch callbacks; scene_graph then
 * walks the table from the show's output, appends the lines that made no plug-in and has
 * mark_feedback flag the loops. Edges name nodes by index, so nodes may be appended but not
 * reordered once edges exist. The thumbnail function stands apart and works on a single picture.
 */
#include "libraries/graph/scene_graph.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/scene_sections.h"
#include "engine/script.h"
#include "gfx/bitmap.h"
#include "plugins/language.h"

namespace graph {

void Recorder::input(const PlugIn* user, const char* keyword, const PlugIn* in) {
    // " Int=" -> "int": the name as a script writes it (the engine finds the
    // keyword in the line in lower case).
    std::string name = keyword;
    if (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (!name.empty() && name.back() == '=') name.pop_back();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Appended without looking for duplicates: an input taken for two parameters gives two
    // entries, and so two edges.
    inputs_[user].emplace_back(std::move(name), in);
}

// Copies the pixels, reading the bitmap's rows as packed at its width. A missing or empty bitmap
// is stored with size 0, for which picture_of returns null.
void Recorder::picture(const PlugIn* p, const GfxBitmap* bmp) {
    if (!keeping_) return;
    Answer& a = answers_[p];
    a.given = true;
    Picture& pic = a.picture;
    const bool whole = bmp && bmp->pixels && bmp->width > 0 && bmp->height > 0;
    pic.width = whole ? bmp->width : 0;
    pic.height = whole ? bmp->height : 0;
    if (whole)
        pic.pixels.assign(bmp->pixels, bmp->pixels + size_t(bmp->width) * size_t(bmp->height));
    else
        pic.pixels.clear();
}

void Recorder::value(const PlugIn* p, float v) {
    if (!keeping_) return;
    Answer& a = answers_[p];
    a.given = true;
    a.value = v;
}

void Recorder::clear_answers() {
    // Entries are only marked, not erased, so their pixel vectors keep their memory for the next
    // frame.
    for (auto& [p, a] : answers_) a.given = false;
}

// Null for a plug-in that took no input, which scene_graph treats as a leaf.
const std::vector<std::pair<std::string, const PlugIn*>>* Recorder::inputs_of(const PlugIn* user) const {
    const auto it = inputs_.find(user);
    return it == inputs_.end() ? nullptr : &it->second;
}

const Picture* Recorder::picture_of(const PlugIn* p) const {
    const auto it = answers_.find(p);
    return it != answers_.end() && it->second.given && it->second.picture.width > 0 ? &it->second.picture : nullptr;
}

const float* Recorder::value_of(const PlugIn* p) const {
    const auto it = answers_.find(p);
    return it != answers_.end() && it->second.given ? &it->second.value : nullptr;
}

int SceneGraph::count(const std::string& type) const {
    return int(std::count_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.used() && n.type == type; }));
}

std::vector<int> SceneGraph::find(const std::string& label) const {
    std::vector<int> found;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].label == label) found.push_back(int(i));
    return found;
}

namespace {

// The parameter word as written: blanks back to commas between the items of
// one parameter (a list's values follow its name=).
std::vector<std::string> written_params(const char* params) {
    // An item without a name joins the one before it: the items a=1, 2 and 3 become the single
    // entry "a=1,2,3". An unnamed item at the very start stands alone.
    std::vector<std::string> items;
    for (const ParamItem& item : param_items(params)) {
        if (!item.named && !items.empty())
            items.back() += "," + std::string(item.text);
        else
            items.emplace_back(item.text);
    }
    return items;
}

Node node_of(const Script& line, const PlugIn* plugin) {
    Node n;
    n.plugin = plugin;
    n.label = line.label;
    n.type = line.type;
    n.section = line.section;
    n.line = line.line_number;
    n.params = written_params(line.params);
    const language::TypeWord* type = language::find_type(line.type);
    // A type word the language table does not know counts as giving no pictures.
    n.stream = type && type->stream;
    n.shared = line.mode == 2;
    return n;
}

// Marks the edges that lie on a cycle: those whose two ends share a strongly
// connected component (Tarjan's algorithm).
void mark_feedback(SceneGraph& g) {
    const size_t n = g.nodes.size();
    std::vector<std::vector<int>> out(n);
    for (const Edge& e : g.edges) out[size_t(e.user)].push_back(e.input);
    // An index of -1 means not visited yet; low is the smallest index found reachable from the
    // node within the part still on the stack.
    std::vector<int> index(n, -1), low(n, 0), component(n, -1), stack;
    std::vector<bool> on_stack(n, false);
    int next = 0, components = 0;
    std::function<void(int)> visit = [&](int v) {
        index[size_t(v)] = low[size_t(v)] = next++;
        stack.push_back(v);
        on_stack[size_t(v)] = true;
        for (int w : out[size_t(v)]) {
            if (index[size_t(w)] < 0) {
                visit(w);
                low[size_t(v)] = std::min(low[size_t(v)], low[size_t(w)]);
            } else if (on_stack[size_t(w)]) {
                // Only nodes still on the stack count. One already popped belongs to a finished
                // component, and an edge to it closes no cycle.
                low[size_t(v)] = std::min(low[size_t(v)], index[size_t(w)]);
            }
        }
        // A node whose low is still its own index is the root of a component, made of everything
        // above it on the stack. With edges 0 to 1, 1 to 2 and 2 to 1, node 2 gets low 1, node 1
        // pops both, and node 0 is left alone, so only the two edges between 1 and 2 are feedback.
        if (low[size_t(v)] != index[size_t(v)]) return;
        for (int w = -1; w != v;) {
            w = stack.back();
            stack.pop_back();
            on_stack[size_t(w)] = false;
            component[size_t(w)] = components;
        }
        ++components;
    };
    for (size_t v = 0; v < n; ++v)
        if (index[v] < 0) visit(int(v));
    // A plug-in that takes itself as input has both ends in one component and is marked too.
    for (Edge& e : g.edges) e.feedback = component[size_t(e.user)] == component[size_t(e.input)];
}

}  // namespace

// Needs the scene's entries in show.Scripts and show.Outputs filled, and the recorder that watched
// the build. Without an output, only the lines that made no plug-in become nodes.
SceneGraph scene_graph(const Show& show, int scene, const Recorder& recorder) {
    SceneGraph g;
    g.scene = scene;
    g.section = kSceneSections[scene];
    g.file = show.script_file;
    const int slot = scene_slot(scene);
    const PlugIn* output = show.Outputs[slot];

    // The plug-ins reached from the output, each once.
    std::unordered_map<const PlugIn*, int> seen;
    std::vector<const PlugIn*> order;
    std::function<int(const PlugIn*)> reach = [&](const PlugIn* p) -> int {
        // Entered before its inputs are followed, so a feedback loop finds the index here and the
        // recursion ends. The order list grows in step with g.nodes, so its size is the new node's
        // index.
        const auto [it, fresh] = seen.emplace(p, int(order.size()));
        if (!fresh) return it->second;
        // Copied out because the recursion below adds to the map, and a rehash would invalidate
        // the iterator.
        const int id = it->second;
        order.push_back(p);
        g.nodes.push_back(node_of(*p->script, p));
        if (const auto* inputs = recorder.inputs_of(p))
            for (const auto& [param, in] : *inputs) {
                // The input's own edges are pushed before this one. If 0 takes 1 and 2, and 1
                // takes 2, they come out as 1-2, 0-1, 0-2; the stable sort makes that 0-1, 0-2,
                // 1-2 and keeps each user's reading order.
                const int to = reach(in);
                g.edges.push_back({id, to, param, false});
            }
        return id;
    };
    if (output && output->script) reach(output);
    // Edges come out grouped by the input's first visit; put them by user.
    std::stable_sort(g.edges.begin(), g.edges.end(), [](const Edge& a, const Edge& b) { return a.user < b.user; });

    // Lines of the scene no plug-in was made from, in reading order.
    std::vector<const Script*> lines;
    for (const Script* s = show.Scripts[slot]; s; s = s->next) lines.push_back(s);
    // Walked backwards because the list holds the lines last first. These nodes go at the end,
    // where they leave the indices in the edges valid.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!(*it)->plugin) g.nodes.push_back(node_of(**it, nullptr));
    mark_feedback(g);
    return g;
}

}  // namespace graph

namespace graph {

// Fixes one reduction for both sides, then picks one source pixel for each target pixel without
// blending, since palette indices cannot be averaged. The target must not be the source itself:
// its size is overwritten before the pixels are read.
void thumbnail(const Picture& src, int max_w, int max_h, Picture* out) {
    if (src.width <= 0 || src.height <= 0) {
        out->width = out->height = 0;
        out->pixels.clear();
        return;
    }
    // The larger of the two reductions, as a fraction num / den <= 1.
    long num = 1, den = 1;
    // Compares the two shapes by cross-multiplying, in whole numbers. For 320 x 200 into 160 x
    // 120, 38400 >= 32000, so the width decides: 160/320 gives 160 x 100. If the deciding side
    // already fits, so does the other, and the fraction stays 1.
    if (long(src.width) * max_h >= long(src.height) * max_w) {
        if (src.width > max_w) num = max_w, den = src.width;
    } else if (src.height > max_h) {
        num = max_h, den = src.height;
    }
    out->width = std::max(1, int(src.width * num / den));
    // A very flat picture would round to nothing: 1000 x 2 into 100 x 100 gives a height of 0,
    // raised to 1.
    out->height = std::max(1, int(src.height * num / den));
    out->pixels.resize(size_t(out->width) * size_t(out->height));
    for (int y = 0; y < out->height; ++y) {
        // Rounds down, so the row stays inside the source: with 200 rows shrunk to 100, the last
        // row, 99, reads row 198.
        const int sy = int(long(y) * src.height / out->height);
        for (int x = 0; x < out->width; ++x)
            out->pixels[size_t(y) * size_t(out->width) + size_t(x)] =
                src.pixels[size_t(sy) * size_t(src.width) + size_t(long(x) * src.width / out->width)];
    }
}

}  // namespace graph
