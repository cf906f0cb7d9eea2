// A scene's plug-in graph as the engine built it: one node per plug-in made
// from a line, an edge for every input a plug-in took while it was built,
// and a greyed node for every line no plug-in was made from. The recorder
// is the show's watch: it learns the inputs during the build and, while it
// is asked to, keeps the answers each plug-in gives.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/graph_watch.h"

namespace graph {

// A picture a plug-in answered with, copied when it was given.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows packed, palette indices
};

class Recorder : public GraphWatch {
public:
    // Owned by its program, and recorders of its own kind derive from it.
    virtual ~Recorder() = default;
    void input(const PlugIn* user, const char* keyword, const PlugIn* input) override;
    void picture(const PlugIn* p, const GfxBitmap* picture) override;
    void value(const PlugIn* p, float value) override;

    // While on, each answer is kept (the latest of a plug-in replacing the
    // one before, in buffers reused from frame to frame).
    void keep_answers(bool on) { keeping_ = on; }
    // Forgets the answers kept, keeping their buffers.
    void clear_answers();

    // The inputs `user` took, in the order it read them: (parameter, input).
    const std::vector<std::pair<std::string, const PlugIn*>>* inputs_of(const PlugIn* user) const;
    // The last picture or value kept for `p`; null when none was.
    const Picture* picture_of(const PlugIn* p) const;
    const float* value_of(const PlugIn* p) const;

private:
    struct Answer {
        bool given = false;
        Picture picture;
        float value = 0;
    };
    std::unordered_map<const PlugIn*, std::vector<std::pair<std::string, const PlugIn*>>> inputs_;
    std::unordered_map<const PlugIn*, Answer> answers_;
    bool keeping_ = false;
};

struct Node {
    const PlugIn* plugin = nullptr;  // null: a line no plug-in was made from
    std::string label, type;
    std::string section;  // the section its line was read from (an included one's name)
    int line = 0;
    std::vector<std::string> params;  // "name=value" as written, a list's values joined by ','
    bool stream = false;              // gives pictures
    bool shared = false;              // a '=' line: one plug-in for every user
    bool used() const { return plugin != nullptr; }
};

struct Edge {
    int user = 0, input = 0;  // node indices: `user` took `input` for `param`
    std::string param;
    bool feedback = false;  // on a cycle: the input leads back to its user
};

struct SceneGraph {
    int scene = 0;         // 0 ... 6
    std::string section;   // "b0.plg"
    std::string file;      // the scene script
    std::vector<Node> nodes;  // the output first, then its inputs depth first; the unused last
    std::vector<Edge> edges;  // by user, in the order each read its parameters

    // Nodes of type `type`, used ones only.
    int count(const std::string& type) const;
    // The nodes whose line reads `label`.
    std::vector<int> find(const std::string& label) const;
};

// The graph of scene `scene` (0 ... 6) of a show built with `recorder` as its watch.
SceneGraph scene_graph(const Show& show, int scene, const Recorder& recorder);

}  // namespace graph

namespace graph {

// `src` shrunk to fit `max_w` x `max_h` (never enlarged), keeping its shape,
// each pixel the source pixel at its place; `out`'s buffer is reused.
void thumbnail(const Picture& src, int max_w, int max_h, Picture* out);

}  // namespace graph
